#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <nlohmann/json.hpp>

#include "platform/ipc/Pasteboard.h"
#include "platform/ui/ViewKit.h"
#include "shell/settings/BoundModifierKeyName.h"
#include "shell/settings/HistorySection.h"
#include "support/SettingsTestHome.h"

namespace sivo {
namespace {

SystemTime local(const char* text) { return *dates::parseLocal(text, "yyyy-MM-dd HH:mm"); }

TEST(HistoryLabel, TodayAndYesterdayByTheLocalCalendarElseTheFullDate) {
    ::setenv("TZ", "Asia/Shanghai", 1);
    ::tzset();
    const SystemTime now = local("2025-03-03 08:00");
    struct Case {
        const char* at;
        const char* label;
    };
    const Case cases[] = {
        {"2025-03-03 09:05", "今天 09:05"},  // later today
        {"2025-03-03 00:10", "今天 00:10"},       {"2025-03-02 23:59", "昨天 23:59"},
        {"2025-03-02 00:00", "昨天 00:00"},       {"2025-03-01 18:40", "2025-03-01 18:40"},
        {"2025-03-04 07:00", "2025-03-04 07:00"},  // tomorrow
    };
    for (const auto& c : cases) EXPECT_EQ(HistorySection::label(local(c.at), now), c.label) << c.at;
}

class HistorySectionTest : public ::testing::Test {
protected:
    testing::SettingsTestHome home;
    ui::HostingView host;
    HistorySection section;

    void show() {
        section.onCopy = [this](int i) {
            section.copiedIndex = i;
            host.rebuild();
        };
        host.setRootBuilder([this] { return section.body(); });
        host.setFrameSize({620, 448});
    }
    static std::vector<VoiceHistoryEntry> entries(int n) {
        std::vector<VoiceHistoryEntry> out;
        for (int i = 0; i < n; ++i) out.push_back({Clock::current().now(), "第 " + std::to_string(i) + " 条"});
        return out;
    }
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (const ui::View* v : host.rootView()->findAll("text"))
            out.push_back(static_cast<const ui::TextView*>(v)->text());
        return out;
    }
    bool shows(const std::string& text) {
        const auto all = texts();
        return std::find(all.begin(), all.end(), text) != all.end();
    }
    const ui::LazyVStackView& rows() {
        return static_cast<const ui::LazyVStackView&>(*host.rootView()->findAll("lazyVStack").front());
    }
    void press(const ui::View* v) {
        const Point p{v->frame().midX(), v->frame().midY()};
        host.handle(ui::Event::mouse(ui::Event::Type::leftMouseDown, p));
        host.handle(ui::Event::mouse(ui::Event::Type::leftMouseUp, p));
    }
    // The copy buttons of the rows made so far, by row.
    std::map<int, const ui::View*> copyButtons() {
        std::map<int, const ui::View*> out;
        for (const ui::View* v : host.rootView()->findAll("help")) {
            const auto& path = v->treePath();
            const auto at = path.find(rows().treePath() + "/");
            if (at == std::string::npos) continue;
            out[std::stoi(path.substr(at + rows().treePath().size() + 1))] = v;
        }
        return out;
    }
};

TEST_F(HistorySectionTest, AtMostFiveHundredRowsWithANoteBeyondThem) {
    struct Case {
        int count;
        int rows;
        bool note;
    };
    for (const Case c : {Case{500, 500, false}, Case{501, 500, true}, Case{3, 3, false}}) {
        section.entries = entries(c.count);
        show();
        EXPECT_EQ(rows().count(), c.rows) << c.count;
        EXPECT_EQ(shows("仅显示最近 500 条，更早的在历史文件里。"), c.note) << c.count;
        EXPECT_LT(rows().builtRows().size(), 40u);  // made lazily
        EXPECT_FALSE(shows(HistorySection::emptyText("右 Option")));
    }
    EXPECT_TRUE(shows(HistorySection::kSubtitle));
    EXPECT_TRUE(shows(HistorySection::kFooter));
    EXPECT_TRUE(shows(HistorySection::kOpenFile));
}

TEST_F(HistorySectionTest, TheEmptyStateNamesTheCurrentVoiceKey) {
    EXPECT_EQ(boundModifierKeyName(BindableFunction::voice), "右 Option");  // the default
    ASSERT_TRUE(PreferencesStore().set("sivo.keys.voice", "modifier:rightCommand").ok());
    section.voiceKeyName = boundModifierKeyName(BindableFunction::voice);
    show();
    EXPECT_TRUE(shows("还没有语音输入记录。在任意输入框按一下右 Command 说话试试。"));
    EXPECT_EQ(rows().count(), 0);
    EXPECT_FALSE(shows(HistorySection::limitNote(500)));

    const std::pair<const char*, const char*> names[] = {{"none", "右 Option"},  // unbound: its default key
                                                         {"modifier:controlPair", "左右 Control"},
                                                         {"modifier:caps", "Caps Lock"},
                                                         {"compose:grave", "触发键"},
                                                         {"chord:1:4096:⌃S", "触发键"}};
    for (const auto& [stored, name] : names) {
        ASSERT_TRUE(PreferencesStore().set("sivo.keys.voice", stored).ok());
        EXPECT_EQ(boundModifierKeyName(BindableFunction::voice), name) << stored;
    }
}

TEST_F(HistorySectionTest, CopyingPutsTheRowsTextOnThePasteboardAndMovesTheCheckMark) {
    section.entries = entries(10);
    section.entries[2].text = "第一行\n第二行";
    show();
    const ui::View* third = copyButtons().at(2);
    EXPECT_EQ(static_cast<const ui::HelpView*>(third)->text(), "复制");
    press(third);
    EXPECT_EQ(Pasteboard::general().string(), "第一行\n第二行");
    press(copyButtons().at(6));
    EXPECT_EQ(Pasteboard::general().string(), "第 6 条");
    EXPECT_EQ(section.copiedIndex, 6);
    for (const auto& [row, button] : copyButtons()) {
        nlohmann::json j = button->dump();
        EXPECT_EQ(j.dump().find("checkmark") != std::string::npos, row == 6) << row;
    }
    // The text with a line break is set on two lines.
    for (const ui::View* v : host.rootView()->findAll("text")) {
        if (static_cast<const ui::TextView*>(v)->text() == "第一行\n第二行") {
            EXPECT_EQ(static_cast<const ui::TextView*>(v)->layout().lineCount(), 2);
        }
    }
}

}  // namespace
}  // namespace sivo
