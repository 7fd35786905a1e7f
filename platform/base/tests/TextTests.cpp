#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/Text.h"

using namespace sivo::text;

namespace {

const std::string kFFFD = "\xEF\xBF\xBD";

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace

TEST(Text, LossyDecodingReplacesEachMaximalIllFormedSubpart) {
    struct Case {
        std::string bytes;
        std::string expected;
    };
    const Case cases[] = {
        {"plain 中文 👍", "plain 中文 👍"},
        {"\xEF\xBF\xBD", kFFFD},  // a real U+FFFD stays one
        {"a\x80"
         "b",
         "a" + kFFFD + "b"},             // lone continuation
        {"\xC0\xAF", repeat(kFFFD, 2)},  // overlong lead is never valid
        {"\xE2\x82", kFFFD},             // truncated: one subpart
        {"\xE2\x82"
         "A",
         kFFFD + "A"},
        {"\xF0\x9F\x91", kFFFD},                 // truncated 4-byte
        {"\xED\xA0\x80", repeat(kFFFD, 3)},      // surrogate: ED then two strays
        {"\xF4\x90\x80\x80", repeat(kFFFD, 4)},  // above U+10FFFF
        {"\xF5\x80", repeat(kFFFD, 2)},
        {"\xE0\x80\x80", repeat(kFFFD, 3)},  // overlong 3-byte
        {"\xFF\xFE", repeat(kFFFD, 2)},
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         "a" + repeat(kFFFD, 3) + "b" + kFFFD + "c" + repeat(kFFFD, 2) + "d"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeUtf8Lossy(c.bytes), c.expected) << testing::PrintToString(c.bytes);
        EXPECT_EQ(isValidUtf8(c.bytes), c.bytes == c.expected) << testing::PrintToString(c.bytes);
        EXPECT_EQ(fromUtf16(toUtf16(c.bytes)), c.expected);
        EXPECT_EQ(fromCodePoints(toCodePoints(c.bytes)), c.expected);
    }
    // The edges of the ranges, and strays inside long ASCII runs.
    for (const char* valid : {"\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF", "\xED\x9F\xBF", "\xEE\x80\x80", "\xC2\x80",
                              "abcdefghijklmnopq", "abcdefgh\xE4\xB8\xADijklmnop"})
        EXPECT_TRUE(isValidUtf8(valid)) << testing::PrintToString(std::string(valid));
    for (const char* invalid : {"abcdefghij\x80klmnop", "abcdefgh\xC1\xBF", "abcdefghijklmno\xE4\xB8"})
        EXPECT_FALSE(isValidUtf8(invalid)) << testing::PrintToString(std::string(invalid));
    EXPECT_EQ(fromCodePoints(U"a\U0001F44D"), "a👍");
    EXPECT_EQ(fromCodePoints(std::u32string{U'a', char32_t(0xD800), char32_t(0x110000)}), "a" + kFFFD + kFFFD);
    EXPECT_EQ(fromUtf16(std::u16string{u'x', char16_t(0xDC00)}), "x" + kFFFD);
}

TEST(Text, GraphemeClusters) {
    struct Case {
        std::string text;
        std::size_t count;
        std::string withoutLast;
    };
    const Case cases[] = {
        {"", 0, ""},
        {"a", 1, ""},
        {"a👍🏽", 2, "a"},  // emoji with skin-tone modifier
        {"e\u0301", 1, ""},     // combining accent
        {"中文", 2, "中"},
        {"🇨🇳🇯🇵", 2, "🇨🇳"},              // flags pair up
        {"👨‍👩‍👧", 1, ""},  // ZWJ family
        {"x\r\n", 2, "x"},              // CR LF is one cluster
        {"한국어", 3, "한국"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(graphemeCount(c.text), c.count) << c.text;
        EXPECT_EQ(dropLastGrapheme(c.text), c.withoutLast) << c.text;
        // A text of `count` clusters is cut after fewer of them only.
        EXPECT_EQ(graphemeCut(c.text, c.count), std::nullopt) << c.text;
        if (c.count > 0) {
            EXPECT_EQ(graphemeCut(c.text, c.count - 1), c.withoutLast.size()) << c.text;
        }
    }
    EXPECT_EQ(graphemeCut("ae\u0301b", 2), 4u);
    EXPECT_EQ(graphemeCut("ab", 0), 0u);
    // Plain text is cut without the break iterator; a mark after the cut, or a
    // pair that belongs together, still counts as one cluster.
    EXPECT_EQ(graphemeCut("中文，好", 2), 6u);
    EXPECT_EQ(graphemeCut("中文e\u0301", 2), 6u);
    EXPECT_EQ(graphemeCut("中e\u0301文", 2), 6u);
    EXPECT_EQ(graphemeCut("中\u3099文", 1), 6u);
    EXPECT_EQ(graphemeCut("ab\r\nc", 3), 4u);
    EXPECT_EQ(graphemeCut("中文", 2), std::nullopt);
    EXPECT_EQ(graphemeCut("中\n\n文", 2), 4u);
    EXPECT_EQ(graphemeCut("中\r\n文", 2), 5u);
    EXPECT_EQ(graphemeCut("e\u0301", 1), std::nullopt);
    EXPECT_EQ(graphemeBoundaries("ae\u0301b"), (std::vector<std::size_t>{0, 1, 4, 5}));
    EXPECT_EQ(graphemePrefix("a👍🏽b", 2), "a👍🏽");
    EXPECT_EQ(graphemeSuffix("a👍🏽b", 2), "👍🏽b");
    EXPECT_EQ(graphemePrefix("ab", 5), "ab");
    EXPECT_EQ(graphemeSuffix("ab", 0), "");
    EXPECT_EQ(graphemePrefix("ab", 0), "");
}

TEST(Text, Utf16LengthsAndOffsetsWithAstralCharacters) {
    const std::string text = "a😀中b";  // bytes: a=0, 😀=1..4, 中=5..7, b=8; UTF-16: 0, 1-2, 3, 4
    EXPECT_EQ(utf16Length(text), 5u);
    EXPECT_EQ(toUtf16(text), u"a😀中b");
    struct Case {
        std::size_t bytes;
        std::size_t units;
    };
    for (auto c : std::vector<Case>{{0, 0}, {1, 1}, {3, 1}, {5, 3}, {6, 3}, {8, 4}, {9, 5}, {100, 5}}) {
        EXPECT_EQ(utf16Offset(text, c.bytes), c.units) << c.bytes;
    }
    EXPECT_EQ(byteOffset(text, 0), 0u);
    EXPECT_EQ(byteOffset(text, 1), 1u);
    EXPECT_EQ(byteOffset(text, 2), std::nullopt);  // between the surrogates
    EXPECT_EQ(byteOffset(text, 3), 5u);
    EXPECT_EQ(byteOffset(text, 5), 9u);
    EXPECT_EQ(byteOffset(text, 6), std::nullopt);
    EXPECT_EQ(utf16Length(""), 0u);
}

TEST(Text, TrimSets) {
    struct Case {
        std::string text;
        std::string whitespace;
        std::string whitespaceAndNewlines;
    };
    const Case cases[] = {
        {"  a b  ", "a b", "a b"},
        {"\t\u3000中文\u00A0", "中文", "中文"},  // TAB, ideographic and no-break spaces
        {"\na\n", "\na\n", "a"},                 // newlines only in the second set
        {"\r\n \u2028x\u2029\u0085\v\f", "\r\n \u2028x\u2029\u0085\v\f", "x"},
        {" \u200B ", "\u200B", "\u200B"},  // zero-width space is not Zs
        {" \t ", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trimWhitespace(c.text), c.whitespace) << testing::PrintToString(c.text);
        EXPECT_EQ(trimWhitespaceAndNewlines(c.text), c.whitespaceAndNewlines) << testing::PrintToString(c.text);
    }
    EXPECT_TRUE(isWhitespace(U'\u2003'));
    EXPECT_FALSE(isWhitespace(U'\n'));
    EXPECT_TRUE(isNewline(U'\u2029'));
    EXPECT_FALSE(isWhitespaceOrNewline(U'x'));
    EXPECT_FALSE(isWhitespace(char32_t(0x110000)));
}

TEST(Text, NormalisationAndCase) {
    EXPECT_EQ(nfc("e\u0301"), "\u00E9");
    EXPECT_EQ(nfd("\u00E9"), "e\u0301");
    EXPECT_EQ(nfkc("ＡＢＣ１２３"), "ABC123");  // full-width to ASCII
    EXPECT_EQ(nfkc("ﬁ"), "fi");
    EXPECT_EQ(nfc("ﬁ"), "ﬁ");
    EXPECT_EQ(nfkc("①"), "1");
    EXPECT_TRUE(canonicallyEqual("caf\u00E9", "cafe\u0301"));
    EXPECT_FALSE(canonicallyEqual("cafe", "caf\u00E9"));
    EXPECT_FALSE(canonicallyEqual("ﬁ", "fi"));

    EXPECT_EQ(lowercased("ÀÉÎ Hello ΣΑΣ"), "àéî hello σας");  // final sigma
    EXPECT_EQ(lowercased("İ"), "i\u0307");                    // root locale, not Turkish
    EXPECT_EQ(uppercased("straße"), "STRASSE");
    EXPECT_EQ(lowercased("中文"), "中文");
}

TEST(Text, SplitLines) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"a\n\nb\n\n", {"a", "", "b", ""}},
        {"\n", {""}},
        {"\r\r\n", {"", ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(splitLines(c.text), c.lines) << testing::PrintToString(c.text);
}
