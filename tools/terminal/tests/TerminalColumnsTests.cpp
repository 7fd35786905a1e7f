#include <gtest/gtest.h>

#include <string>

#include "tools/terminal/TerminalColumns.h"

namespace sivo::tools {
namespace {

TEST(TerminalColumns, TextTakesTheColumnsATerminalGivesIt) {
    struct Case {
        const char* what;
        std::string text;
        int columns;
    };
    const Case cases[] = {
        {"ASCII", "nihao, 1+1", 10},
        {"CJK ideographs", "你好", 4},
        {"CJK punctuation and fullwidth forms", "。，Ａ", 6},
        {"a combining acute accent", "e\u0301", 1},
        {"a base with two marks amid letters", "ae\u0301\u0323b", 3},
        {"a lone combining mark", "\u0301", 0},
        {"Hangul from its jamo", "\u1100\u1161\u11A8", 2},
        {"a Hangul syllable", "한", 2},
        {"an emoji", "😀", 2},
        {"an emoji beside text", "a😀b", 4},
        {"a symbol shown as emoji (VS16)", "\u2764\uFE0F", 2},
        {"the same symbol as text", "\u2764", 1},
        {"a family joined by ZWJ", "👨\u200D👩\u200D👧", 2},
        {"a flag", "🇨🇳", 2},
        {"a keycap", "1\uFE0F\u20E3", 2},
        {"zero-width space and joiner", "a\u200Bb\u200Dc", 3},
        {"control characters", "\t\x1b", 0},
        {"nothing", "", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(TerminalColumns::of(c.text), c.columns) << c.what;
}

TEST(TerminalColumns, CodePoints) {
    EXPECT_EQ(TerminalColumns::of(U'a'), 1);
    EXPECT_EQ(TerminalColumns::of(U'中'), 2);
    EXPECT_EQ(TerminalColumns::of(U'\u0301'), 0);
    EXPECT_EQ(TerminalColumns::of(U'\uFE0F'), 0);
    EXPECT_EQ(TerminalColumns::of(U'\U0001F600'), 2);
    EXPECT_EQ(TerminalColumns::of(U'\u00E9'), 1);
    EXPECT_EQ(TerminalColumns::of(U'\0'), 0);
}

}  // namespace
}  // namespace sivo::tools
