// The input method typing into a GTK 4 application through a private IBus daemon on
// a private X server, keys sent through XTEST.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/ibus/IBusDesktop.h"

namespace sivo {
namespace {

namespace fs = std::filesystem;
using testing::IBusDesktop;

class IBusTyping : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SIVO_IBUS_TEXT_APP", SIVO_BINARY_DIR "/testing/ibus/ibus-text-app", 1);
        desktop_ = std::make_unique<IBusDesktop>(
            std::vector<fs::path>{SIVO_BINARY_DIR "/share/ibus/component/sivo.xml"});
        ASSERT_EQ(desktop_->failure(), "");
        ASSERT_TRUE(desktop_->selectEngine("sivo"));
        ASSERT_TRUE(desktop_->startApp());
        ASSERT_TRUE(desktop_->waitForEngine()) << "the engine never answered the application's keys";
    }

    std::string sivo() const { return SIVO_BINARY_DIR "/Sivo.app/Contents/MacOS/Sivo"; }

    std::unique_ptr<IBusDesktop> desktop_;
};

TEST_F(IBusTyping, KeysComposeShowThePreeditAndCommit) {
    IBusDesktop& d = *desktop_;
    struct Step {
        const char* line;              // a line of the application's protocol
        const char* textAfter = nullptr;  // waited for before the next step
        const char* preeditAfter = nullptr;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        const char* preeditAfter;  // once the steps are done
        const char* textAfter;
    };
    // Keys the input method leaves to the application are handed back to GTK
    // later, and a busy machine lets the next key overtake them: those wait for
    // their letter.
    const Case cases[] = {
        {"pinyin shows while composing", {{"tap n i h a o"}}, "ni hao", ""},
        {"space commits the first candidate", {{"tap space"}}, "", "你好"},
        {"Escape drops the composition", {{"clear"}, {"tap n i"}, {"tap Escape"}}, "", ""},
        {"a left Shift tap switches to English",
         {{"down Shift_L"}, {"up Shift_L"}, {"tap a", "a"}, {"tap b", "ab"}, {"tap c", "abc"}}, "", "abc"},
        {"and another one back", {{"clear"}, {"down Shift_L"}, {"up Shift_L"}, {"tap n i"}}, "ni", ""},
        {"Return commits the letters as typed", {{"tap Return"}}, "", "ni"},
        // GTK resets its context on a click: the letters before it are gone for good.
        {"a click ends the composition",
         {{"clear"}, {"tap n i", nullptr, "ni"}, {"click", nullptr, ""}, {"tap h a o"}}, "hao", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& step : c.steps) {
            ASSERT_NE(d.ask(step.line), "unknown key") << step.line;
            if (step.textAfter) {
                ASSERT_EQ(d.waitFor([&] { return d.text(); }, step.textAfter), step.textAfter);
            }
            if (step.preeditAfter) {
                ASSERT_EQ(d.waitFor([&] { return d.preedit(); }, step.preeditAfter), step.preeditAfter);
            }
        }
        const std::string wanted = c.textAfter;
        EXPECT_EQ(d.waitFor([&] { return d.text(); }, wanted), wanted);
        EXPECT_EQ(d.waitFor([&] { return d.preedit(); }, c.preeditAfter), c.preeditAfter);
    }
}

// A panel that draws IBus's candidates, come while the user composes: it is handed the
// page of the moment, then each new one, and the table goes when the composition does.
TEST_F(IBusTyping, APanelOnTheBusIsHandedTheCandidatesFromWhenItComes) {
    IBusDesktop& d = *desktop_;
    auto table = [&] { return d.ask("table"); };
    auto first = [&] {
        const std::string line = table();
        return line.substr(0, line.find(' ', 6));
    };
    d.ask("tap n i");
    ASSERT_EQ(d.waitFor([&] { return d.preedit(); }, "ni"), "ni");
    ASSERT_EQ(d.ask("panel"), "panel");
    EXPECT_EQ(d.waitFor(first, "table 你"), "table 你");
    d.ask("tap h a o");
    ASSERT_EQ(d.waitFor([&] { return d.preedit(); }, "ni hao"), "ni hao");
    EXPECT_EQ(d.waitFor(first, "table 你好"), "table 你好");
    d.ask("tap Escape");
    EXPECT_EQ(d.waitFor(table, "table"), "table");
    EXPECT_EQ(d.waitFor([&] { return d.preedit(); }, ""), "");
}

// The panel's page button and a click on a candidate of the page it shows.
TEST_F(IBusTyping, APanelsClicksTurnThePageAndPickACandidate) {
    IBusDesktop& d = *desktop_;
    // The first candidate the panel shows ("table" and the blank page before it left out).
    auto first = [&] {
        const std::string line = d.ask("table");
        if (line.size() <= 6) return std::string();
        return line.substr(6, line.find(' ', 6) - 6);
    };
    ASSERT_EQ(d.ask("panel"), "panel");
    d.ask("tap s h i");
    ASSERT_EQ(d.waitFor([&] { return d.preedit(); }, "shi"), "shi");
    ASSERT_EQ(d.waitFor(first, "是"), "是");
    ASSERT_EQ(d.ask("page down"), "clicked");
    const std::string turned = d.waitFor([&] { return first() != "是" ? "turned" : ""; }, "turned");
    ASSERT_EQ(turned, "turned");
    const std::string onSecondPage = first();
    ASSERT_FALSE(onSecondPage.empty());
    ASSERT_EQ(d.ask("pick 0"), "clicked");
    EXPECT_EQ(d.waitFor([&] { return d.text(); }, onSecondPage), onSecondPage);
    EXPECT_EQ(d.waitFor([&] { return d.ask("table"); }, "table"), "table");
}

TEST_F(IBusTyping, MenuItemsArePropertiesAndNeitherAVanishedClientNorASecondProgramStopsTyping) {
    IBusDesktop& d = *desktop_;
    // The input menu's "打开会议纪要文件夹", activated as a panel would.
    const fs::path meetings = d.home() / "Library" / "Sivo" / "Meetings";
    ASSERT_FALSE(fs::exists(meetings));
    EXPECT_EQ(d.ask("property openMeetingMinutesFolder:"), "property ok");
    EXPECT_EQ(d.waitFor([&] { return fs::exists(meetings) ? "made" : ""; }, "made"), "made");

    // A second program finds the engine served, says so and ends; typing goes on.
    const std::string second = d.run({"sh", "-c", "'" + sivo() + "' --ibus 2>&1; echo status $?"});
    EXPECT_NE(second.find("already serves"), std::string::npos) << second;
    EXPECT_NE(second.find("status 1"), std::string::npos) << second;
    d.ask("tap n i h a o space");
    EXPECT_EQ(d.waitFor([&] { return d.text(); }, "你好"), "你好");

    // The application ends in the middle of a composition; the next one types.
    d.ask("tap n i");
    ASSERT_EQ(d.waitFor([&] { return d.preedit(); }, "ni"), "ni");
    d.stopApp();
    ASSERT_TRUE(d.startApp());
    ASSERT_TRUE(d.waitForEngine());
    d.ask("tap n i h a o space");
    EXPECT_EQ(d.waitFor([&] { return d.text(); }, "你好"), "你好");
}

}  // namespace
}  // namespace sivo
