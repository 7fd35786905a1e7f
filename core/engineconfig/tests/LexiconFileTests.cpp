#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/engineconfig/LexiconFile.h"
#include "testing/doubles/ScratchFolder.h"

namespace sivo {
namespace {

using Lexicon = std::vector<LexiconEntry>;
using Snippets = std::vector<SnippetEntry>;

std::size_t lineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(LexiconFileHeaders, AreByteExact) {
    EXPECT_EQ(LexiconFile::lexiconHeader().size(), 619u);
    EXPECT_EQ(LexiconFile::habitsHeader().size(), 381u);
    EXPECT_EQ(LexiconFile::snippetsHeader().size(), 408u);
    EXPECT_EQ(lineCount(LexiconFile::lexiconHeader()), 8u);
    EXPECT_EQ(lineCount(LexiconFile::habitsHeader()), 5u);
    EXPECT_EQ(lineCount(LexiconFile::snippetsHeader()), 7u);

    // The tabs and the literal backslash-n are part of the texts.
    EXPECT_NE(LexiconFile::lexiconHeader().find("# 每行三列，TAB 分隔：词\t拼音（可选）\t备注（可选）\n"),
              std::string::npos);
    EXPECT_TRUE(
        LexiconFile::lexiconHeader().ends_with("# 示例（去掉行首 # 启用）：\n# 万象\twanxiang\tRime 输入方案\n"));
    EXPECT_TRUE(LexiconFile::lexiconHeader().starts_with("# Sivo 用户词库 —— 打字与语音共用的专有名词表\n"));
    EXPECT_TRUE(LexiconFile::habitsHeader().ends_with("# 示例（去掉行首 # 启用）：\n# 「然后那个」是口癖，直接删\n"));
    EXPECT_NE(LexiconFile::snippetsHeader().find("# 每行两列，TAB 分隔：编码（小写字母）\t内容（\\n 表示换行）\n"),
              std::string::npos);
    EXPECT_TRUE(LexiconFile::snippetsHeader().ends_with("# sjh\t13800138000\n# dz\t某省某市某区某街道 1 号\n"));

    // Every header line is a comment, so a template reads as empty.
    EXPECT_TRUE(UserLexicon::parse(LexiconFile::lexiconHeader()).empty());
    EXPECT_TRUE(SnippetStore::parse(LexiconFile::snippetsHeader()).empty());
    EXPECT_TRUE(LexiconFile::parseHabits(LexiconFile::habitsHeader()).empty());
}

TEST(LexiconFileHeaders, FileTextAddsTheBodyAndOneLineEnd) {
    EXPECT_EQ(LexiconFile::fileText("# h\n", ""), "# h\n");
    EXPECT_EQ(LexiconFile::fileText("# h\n", "a\tb"), "# h\na\tb\n");
}

TEST(TypingCode, FromReadings) {
    struct Case {
        std::string reading;
        std::optional<std::string> code;
    };
    const Case cases[] = {
        {"wanxiang", "wanxiang"},    {"wan xiang", "wanxiang"},
        {"Wan'Xiang", "wanxiang"},   {"Zhong Guo", "zhongguo"},
        {"xi'an", "xian"},           {" zhong\u3000guo\u2028 ", "zhongguo"},  // any White_Space, line breaks included
        {"zhōng guó", std::nullopt},                                          // tone marks
        {"wan3", std::nullopt},      {"xi\u2019an", std::nullopt},            // a right single quote is no apostrophe
        {"", std::nullopt},          {" ' ", std::nullopt},
        {"wan-xiang", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reading);
        EXPECT_EQ((LexiconEntry{"万象", c.reading, ""}.typingCode()), c.code);
    }
}

TEST(UserLexiconParse, Lines) {
    EXPECT_EQ(UserLexicon::parse("万象\twanxiang\tRime 输入方案"), (Lexicon{{"万象", "wanxiang", "Rime 输入方案"}}));
    EXPECT_EQ(UserLexicon::parse("万象"), (Lexicon{{"万象", "", ""}}));
    EXPECT_FALSE(UserLexicon::parse("万象")[0].typingCode());
    EXPECT_EQ(UserLexicon::parse(" 万象 \t wan xiang \t\tignored"), (Lexicon{{"万象", "wan xiang", ""}}));
    EXPECT_EQ(UserLexicon::parse("a\tb\tc\td\te"), (Lexicon{{"a", "b", "c"}})) << "fields after the third are ignored";

    // comments, blank lines and lines without a term
    EXPECT_EQ(UserLexicon::parse("# 注释\n\n  \n\t读音\n #万象\tx\nRime"), (Lexicon{{"Rime", "", ""}}));

    // every line break splits: CR LF, CR, VT, FF, U+0085, U+2028, U+2029
    EXPECT_EQ(UserLexicon::parse("a\r\nb\rc\vd\fe\u0085f\u2028g\u2029h\r\n"), (Lexicon{{"a", "", ""},
                                                                                       {"b", "", ""},
                                                                                       {"c", "", ""},
                                                                                       {"d", "", ""},
                                                                                       {"e", "", ""},
                                                                                       {"f", "", ""},
                                                                                       {"g", "", ""},
                                                                                       {"h", "", ""}}));
}

TEST(UserLexiconSerialize, Lines) {
    struct Case {
        const char* name;
        Lexicon entries;
        std::string text;
    };
    const Case cases[] = {
        {"all three", {{"万象", "wanxiang", "Rime 输入方案"}}, "万象\twanxiang\tRime 输入方案"},
        {"note without reading", {{"万象", "", "方案"}}, "万象\t\t方案"},
        {"reading only", {{"万象", "wanxiang", ""}}, "万象\twanxiang"},
        {"term only", {{"万象", "", ""}}, "万象"},
        {"tab and line breaks become spaces", {{"万\t象", "wan\nxiang", "a\r\nb"}}, "万 象\twan xiang\ta b"},
        {"comment term dropped", {{"#万象", "wanxiang", ""}, {"Rime", "", ""}}, "Rime"},
        {"blank term dropped", {{" \n ", "wanxiang", "x"}}, ""},
        {"term that becomes a comment after trimming", {{"  #x", "", ""}}, ""},
        {"several", {{"a", "", ""}, {"b", "bi", ""}}, "a\nb\tbi"},
        {"empty", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UserLexicon::serialize(c.entries), c.text);
    }
}

TEST(UserLexiconSerialize, RoundTrips) {
    const Lexicon entries{{"万象", "wan xiang", "Rime 输入方案"}, {"Sivo", "", "产品名"}, {"中国", "zhong guo", ""}};
    EXPECT_EQ(UserLexicon::parse(UserLexicon::serialize(entries)), entries);
}

TEST(SnippetStoreParse, Lines) {
    EXPECT_EQ(SnippetStore::parse("SJH\t13800138000"), (Snippets{{"sjh", "13800138000"}}));
    EXPECT_EQ(SnippetStore::parse("sj1\tx"), Snippets{});
    EXPECT_EQ(SnippetStore::parse("sjh"), Snippets{});
    EXPECT_EQ(SnippetStore::parse("sjh\t  "), Snippets{});
    EXPECT_EQ(SnippetStore::parse("#sjh\tx\n# dz\ty"), Snippets{});
    EXPECT_EQ(SnippetStore::parse("s j\tx"), Snippets{});
    EXPECT_EQ(SnippetStore::parse(" dz \t 某地 1 号 \textra\r\nyx\t第一行\\n第二行"),
              (Snippets{{"dz", "某地 1 号"}, {"yx", "第一行\\n第二行"}}))
        << "further fields are ignored; backslash-n stays two characters";
}

TEST(SnippetStoreSerialize, Lines) {
    struct Case {
        const char* name;
        Snippets entries;
        std::string text;
    };
    const Case cases[] = {
        {"plain", {{"sjh", "13800138000"}}, "sjh\t13800138000"},
        {"code reduced to its letters", {{"S-J_H", "x"}}, "sjh\tx"},
        {"code without letters dropped", {{"12", "x"}, {"dz", "y"}}, "dz\ty"},
        {"blank text dropped", {{"dz", " \t "}}, ""},
        {"text sanitised", {{"dz", "a\tb\nc"}}, "dz\ta b c"},
        {"backslash-n kept", {{"dz", "a\\nb"}}, "dz\ta\\nb"},
        {"several", {{"a", "1"}, {"b", "2"}}, "a\t1\nb\t2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SnippetStore::serialize(c.entries), c.text);
    }
}

TEST(Habits, Parse) {
    EXPECT_EQ(LexiconFile::parseHabits("  少用感叹号 \n\n   \n# 注释\n\t 数字用阿拉伯数字\t\n"),
              (std::vector<std::string>{"少用感叹号", "数字用阿拉伯数字"}));
    // A CR LF file leaves no CR in a habit.
    EXPECT_EQ(LexiconFile::parseHabits("一\r\n二 \r\n\r\n"), (std::vector<std::string>{"一", "二"}));
}

TEST(Habits, OneHabitStaysOneLine) {
    const std::vector<std::string> habits{"第一条\n续行", "第二条\r\n续行\u2028再续", "  ", "第三条"};
    std::string text = LexiconFile::serializeHabits(habits);
    EXPECT_EQ(text, "第一条 续行\n第二条 续行 再续\n第三条");
    EXPECT_EQ(LexiconFile::parseHabits(text), (std::vector<std::string>{"第一条 续行", "第二条 续行 再续", "第三条"}));
}

TEST(LexiconFileLoad, MissingUnreadableOrNotUtf8ReadsEmpty) {
    ScratchFolder folder;
    EXPECT_TRUE(UserLexicon::load(folder.path() / "missing.txt").empty());
    EXPECT_TRUE(SnippetStore::load(folder.path()).empty()) << "a folder";

    ScratchFolder::write(folder.path() / "latin1.txt", "caf\xe9\twanxiang\n");
    EXPECT_TRUE(UserLexicon::load(folder.path() / "latin1.txt").empty());

    ScratchFolder::write(folder.path() / "lexicon.txt", LexiconFile::lexiconHeader() + "万象\twanxiang\n");
    EXPECT_EQ(UserLexicon::load(folder.path() / "lexicon.txt"), (Lexicon{{"万象", "wanxiang", ""}}));
    ScratchFolder::write(folder.path() / "snippets.txt", "sjh\t13800138000\n");
    EXPECT_EQ(SnippetStore::load(folder.path() / "snippets.txt"), (Snippets{{"sjh", "13800138000"}}));
}

}  // namespace
}  // namespace sivo
