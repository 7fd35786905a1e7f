#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/transform/VoiceHistoryEntry.h"

namespace sivo {
namespace {

using namespace std::chrono_literals;

// 2026-03-03T06:05:09Z
const SystemTime kAt =
    SystemTime(std::chrono::sys_days(std::chrono::year{2026} / 3 / 3).time_since_epoch() + 6h + 5min + 9s);

TEST(VoiceHistory, SerializesOneLineWithEscapes) {
    EXPECT_EQ(VoiceHistory::serialize({kAt, "a\tb\nc\rd\\e"}), "2026-03-03T06:05:09Z\ta\\tb\\nc\\rd\\\\e");
    EXPECT_EQ(VoiceHistory::serialize({kAt, "  你好  "}), "2026-03-03T06:05:09Z\t  你好  ");
}

TEST(VoiceHistory, RoundTripsAnyText) {
    const std::vector<std::string> texts{
        "a\tb\nc\rd\\e",
        "  surrounding spaces stay  ",
        "\\n is not a line feed, \\\\ not one backslash",
        "ends in a backslash\\",
        "\t\u0301 a tab before a combining mark",
        "\r\n",
        "语音输入 \U0001F44D\U0001F3FD",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        const std::string line = VoiceHistory::serialize({kAt, text});
        EXPECT_EQ(line.find('\n'), std::string::npos);
        EXPECT_EQ(line.find('\t'), line.rfind('\t'));  // the separator is the only TAB
        EXPECT_EQ(VoiceHistory::parseLine(line), (VoiceHistoryEntry{kAt, text}));
    }
}

TEST(VoiceHistory, KeepsOnlyWholeSeconds) {
    const auto line = VoiceHistory::serialize({kAt + 700ms, "x"});
    EXPECT_EQ(VoiceHistory::parseLine(line), (VoiceHistoryEntry{kAt, "x"}));
}

TEST(VoiceHistory, ParsesLines) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"2026-03-03T06:05:09Z\thello", "hello"},
        {"  2026-03-03T06:05:09Z  \t  spaced text ", "  spaced text "},
        {"2026-03-03T06:05:09Z\ta\\qb", "aqb"},           // an unknown escape keeps the character
        {"2026-03-03T06:05:09Z\tab\\", "ab"},             // a final lone backslash is dropped
        {"2026-03-03T06:05:09Z\ta\tb", "a\tb"},           // a raw TAB after the separator is text
        {"2026-03-03T06:05:09Z\t", std::nullopt},         // no text
        {"2026-03-03T06:05:09Z\t\\", std::nullopt},       // nothing left once unescaped
        {"2026-03-03T06:05:09Z hello", std::nullopt},     // no TAB
        {"2026-03-03T06:05:09.5Z\thello", std::nullopt},  // fractional seconds are refused
        {"2026-03-03T06:05:09.000Z\thello", std::nullopt},
        {"2026-03-03 06:05:09\thello", std::nullopt},
        {"yesterday\thello", std::nullopt},
        {"# 2026-03-03T06:05:09Z\thello", std::nullopt},  // a comment, time and TAB notwithstanding
        {"  \t# note", std::nullopt},
        {"", std::nullopt},
        {" \t ", std::nullopt},
    };
    for (const auto& [line, text] : cases) {
        SCOPED_TRACE(line);
        const auto entry = VoiceHistory::parseLine(line);
        ASSERT_EQ(entry.has_value(), text.has_value());
        if (entry) {
            EXPECT_EQ(entry->text, *text);
            EXPECT_EQ(entry->at, kAt);
        }
    }
}

TEST(VoiceHistory, ParsesFilesSkippingCommentsBlanksAndBadLines) {
    const std::string file =
        "# Sivo voice history\n"
        "#\tcomment with a tab\n"
        "\n"
        "2026-03-03T06:05:09Z\tfirst\n"
        "\n\n"
        "   \n"
        "not a record\n"
        "2026-03-03T06:05:10Z\tsecond\\nline\n"
        "2026-03-03T06:05:11.25Z\tfractional\n"
        "2026-03-03T06:05:12Z\tlast without a line feed";
    const std::vector<VoiceHistoryEntry> expected{
        {kAt, "first"},
        {kAt + 1s, "second\nline"},
        {kAt + 3s, "last without a line feed"},
    };
    EXPECT_EQ(VoiceHistory::parseFile(file), expected);
    EXPECT_TRUE(VoiceHistory::parseFile("# only a header\n\n").empty());
    EXPECT_TRUE(VoiceHistory::parseFile("").empty());
}

}  // namespace
}  // namespace sivo
