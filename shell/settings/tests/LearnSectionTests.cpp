#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/ipc/Pasteboard.h"
#include "platform/ui/ViewKit.h"
#include "shell/enginehost/LexiconSync.h"
#include "shell/settings/LearnSection.h"
#include "support/SettingsTestHome.h"

namespace sivo {
namespace {

// The learn section over the real habits, lexicon and snippets files in a
// temporary home, saved through the live actions.
class LearnSectionTest : public ::testing::Test {
protected:
    testing::SettingsTestHome home;
    std::vector<HabitRow> habits;
    std::vector<LexiconRow> lexicon;
    std::vector<SnippetRow> snippets;
    SettingsActions actions = SettingsActions::live();
    ui::HostingView host;
    std::unique_ptr<LearnSection> section;

    void SetUp() override { LexiconSync::ensureTemplates(); }
    void show() {
        section = std::make_unique<LearnSection>(habits, lexicon, snippets, actions);
        section->setInvalidation([this] { host.rebuild(); });
        host.setRootBuilder([this] { return section->body(); });
        host.setFrameSize({620, 448});
    }
    void habit(std::string text) { habits.push_back({Uuid::random(), std::move(text)}); }
    std::vector<const ui::TextFieldView*> fields(const std::string& placeholder) {
        std::vector<const ui::TextFieldView*> out;
        for (const ui::View* v : host.rootView()->findAll("textField"))
            if (auto f = static_cast<const ui::TextFieldView*>(v); f->placeholder() == placeholder) out.push_back(f);
        return out;
    }
    void click(const ui::View* v) {
        const Point p{v->frame().midX(), v->frame().midY()};
        host.handle(ui::Event::mouse(ui::Event::Type::leftMouseDown, p));
        host.handle(ui::Event::mouse(ui::Event::Type::leftMouseUp, p));
    }
    void pressSave() { host.handle(ui::Event::key(0, "s", ui::Event::control)); }
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        host.rootView()->collectTexts(out);
        return out;
    }
    std::string files() {
        return home.read("habits.txt") + "|" + home.read("lexicon.txt") + "|" + home.read("snippets.txt");
    }
};

TEST_F(LearnSectionTest, GroupsCaptionsPlaceholdersColumnsAndRowButtons) {
    habit("");
    lexicon.push_back({Uuid::random(), "", "", ""});
    snippets.push_back({Uuid::random(), "", ""});
    show();
    const auto shown = texts();
    for (const std::string& s :
         {std::string(LearnSection::kSubtitle), std::string("输入习惯"),
          std::string("整份随语音定稿请求发给模型指导整理，不要放隐私；最多 10 条、每条不超过 80 字。"),
          std::string("用户词库"), std::string("快捷短语"),
          std::string("打编码直出内容（如 sjh → 手机号）。只存本机、绝不上传，可放心存隐私；内容里可用 \\n 表示换行。"),
          std::string("一条习惯，如「然后那个」是口癖，直接删"), std::string("词"), std::string("拼音（可选）"),
          std::string("备注（可选）"), std::string("编码（小写字母）"), std::string("内容")})
        EXPECT_NE(std::find(shown.begin(), shown.end(), s), shown.end()) << s;
    EXPECT_EQ(fields("词")[0]->frame().width(), 140);
    EXPECT_EQ(fields("拼音（可选）")[0]->frame().width(), 150);
    EXPECT_EQ(fields("编码（小写字母）")[0]->frame().width(), 140);
    EXPECT_GT(fields("备注（可选）")[0]->frame().width(), 150) << "the rest of the row";
    std::map<std::string, int> tooltips;
    for (const ui::View* v : host.rootView()->findAll("help")) ++tooltips[static_cast<const ui::HelpView*>(v)->text()];
    EXPECT_EQ(tooltips, (std::map<std::string, int>{{"添加一行", 3}, {"删除本行", 3}}));

    // Adding and deleting rows only changes the lists. Each click rebuilds the tree,
    // so the buttons are looked up afresh.
    const std::string before = files();
    auto buttons = [&](const std::string& tooltip) {
        std::vector<const ui::View*> out;
        for (const ui::View* v : host.rootView()->findAll("help"))
            if (static_cast<const ui::HelpView*>(v)->text() == tooltip) out.push_back(v);
        return out;
    };
    click(buttons("添加一行")[1]);
    EXPECT_EQ(lexicon.size(), 2u);
    click(buttons("删除本行")[0]);
    EXPECT_TRUE(habits.empty());
    EXPECT_EQ(files(), before);
}

TEST_F(LearnSectionTest, TheHabitLimitsAreCheckedBeforeAnythingIsWritten) {
    struct Case {
        const char* name;
        std::vector<std::string> habits;
        std::string status;  // empty: saved
    };
    const std::string eighty(80, 'x');
    std::vector<std::string> eleven, tenAndBlanks;
    for (int i = 0; i < 11; ++i) eleven.push_back("习惯" + std::to_string(i));
    eleven.push_back("  \n");
    for (int i = 0; i < 10; ++i) tenAndBlanks.push_back("习惯" + std::to_string(i));
    tenAndBlanks.insert(tenAndBlanks.begin() + 3, {"", " \t"});
    const Case cases[] = {
        {"eleven", eleven, "保存失败：习惯最多 10 条，当前 11 条"},
        {"ten and blanks", tenAndBlanks, ""},
        {"eighty", {" \n" + eighty + "\n "}, ""},
        {"eighty in Chinese",
         {std::string() +
          [] {
              std::string s;
              for (int i = 0; i < 80; ++i) s += "字";
              return s;
          }()},
         ""},
        {"eighty-one", {eighty + "y"}, "保存失败：有习惯条目超过 80 字"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        habits.clear();
        for (const auto& h : c.habits) habit(h);
        lexicon = {{Uuid::random(), "新词", "", ""}};
        show();
        const std::string before = files();
        pressSave();
        if (!c.status.empty()) {
            EXPECT_EQ(section->status, c.status);
            EXPECT_EQ(files(), before) << "nothing written";
        } else {
            EXPECT_TRUE(section->status.starts_with("已保存")) << section->status;
            EXPECT_EQ(LexiconSync::loadHabits().size(), std::min<std::size_t>(c.habits.size(), 10));
            EXPECT_EQ(LexiconSync::loadLexicon().size(), 1u);
        }
        EXPECT_EQ(habits.size(), c.habits.size()) << "blank rows stay in the editor";
    }
}

TEST_F(LearnSectionTest, BlankTermsAndCodesAreSkippedAndAFailedHabitsSaveWritesNothingElse) {
    std::vector<LexiconEntry> passed;
    std::vector<SnippetEntry> passedSnippets;
    std::string habitsAnswer = "已保存 0 条习惯。下次语音定稿生效。";
    actions.saveHabits = [&](const std::vector<std::string>&) { return habitsAnswer; };
    actions.saveLexiconSnippets = [&](const std::vector<LexiconEntry>& l, const std::vector<SnippetEntry>& s) {
        passed = l, passedSnippets = s;
        return std::string("已保存。");
    };
    lexicon = {
        {Uuid::random(), " \t", "ci", "无词"}, {Uuid::random(), " 词 ", " ci ", " 注 "}, {Uuid::random(), "", "", ""}};
    snippets = {{Uuid::random(), "  ", "无码"}, {Uuid::random(), "sjh", "13800000000"}};
    show();
    pressSave();
    EXPECT_EQ(section->status, "已保存。") << "the lexicon's message, not the habits'";
    ASSERT_EQ(passed.size(), 1u);
    EXPECT_EQ(passed[0].term, " 词 ") << "as typed";
    EXPECT_EQ(passed[0].note, " 注 ");
    ASSERT_EQ(passedSnippets.size(), 1u);
    EXPECT_EQ(passedSnippets[0].code, "sjh");
    EXPECT_EQ(lexicon.size(), 3u);

    passed.clear();
    habitsAnswer = "保存失败：只读文件系统";
    pressSave();
    EXPECT_EQ(section->status, "保存失败：只读文件系统");
    EXPECT_TRUE(passed.empty());
}

// Tabs and line breaks that reach a field, pasted or typed, never split a line of
// the lexicon or the snippets: the files' field cleaning turns them into spaces.
TEST_F(LearnSectionTest, APastedMultiLineNoteAndSnippetStayOnOneLineEach) {
    lexicon = {{Uuid::random(), "甲", "jia", ""}, {Uuid::random(), "乙", "", ""}};
    snippets = {{Uuid::random(), "dz", ""}};
    show();
    Pasteboard::general().clearContents();
    Pasteboard::general().setString("第一行\n第二行\t第三行\r\n");
    for (const char* placeholder : {"备注（可选）", "内容"}) {
        click(fields(placeholder)[0]);
        host.handle(ui::Event::key(0, "v", ui::Event::control));
    }
    EXPECT_EQ(lexicon[0].note, "第一行\n第二行\t第三行\r\n");
    EXPECT_EQ(snippets[0].text, "第一行\n第二行\t第三行\r\n");
    pressSave();
    EXPECT_TRUE(section->status.starts_with("已保存，新增词：甲、乙；新增短语：dz")) << section->status;
    const auto stored = LexiconSync::loadLexicon();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].term, "甲");
    EXPECT_EQ(stored[0].note, "第一行 第二行 第三行");
    EXPECT_EQ(stored[1].term, "乙");
    const auto storedSnippets = LexiconSync::loadSnippets();
    ASSERT_EQ(storedSnippets.size(), 1u);
    EXPECT_EQ(storedSnippets[0].text, "第一行 第二行 第三行");
    EXPECT_NE(home.read("lexicon.txt").find("甲\tjia\t第一行 第二行 第三行\n乙"), std::string::npos);
    EXPECT_EQ(home.posts(), std::vector<std::string>{std::string(LexiconSync::rimeConfigDidChange)});
}

// A long lexicon makes only the rows near the view; a row scrolled to far down is
// still the entry it shows, for editing and for deleting.
TEST_F(LearnSectionTest, ALongLexiconMakesOnlyTheRowsInViewAndTheFarEndStillEdits) {
    for (int i = 0; i < 10000; ++i) lexicon.push_back({Uuid::random(), "词" + std::to_string(i), "", ""});
    show();
    EXPECT_LT(fields("词").size(), 40u);
    const Point inside{300, 200};
    for (int notch = 0; notch < 20000 && fields("词").back()->text() != "词9999"; ++notch)
        host.handle(ui::Event::wheel(inside, -40));
    ASSERT_EQ(fields("词").back()->text(), "词9999");
    EXPECT_LT(fields("词").size(), 40u);

    fields("词").back()->change("末词");
    EXPECT_EQ(lexicon.back().term, "末词");
    const auto last = fields("词").back()->frame();
    for (const ui::View* v : host.rootView()->findAll("help")) {
        const auto* help = dynamic_cast<const ui::HelpView*>(v);
        if (help && help->text() == "删除本行" && v->frame().midY() > last.minY() && v->frame().midY() < last.maxY())
            click(v);
    }
    ASSERT_EQ(lexicon.size(), 9999u);
    EXPECT_EQ(lexicon.back().term, "词9998");
}

}  // namespace
}  // namespace sivo
