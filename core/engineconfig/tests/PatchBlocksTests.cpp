#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/engineconfig/AsciiSwitchAction.h"
#include "core/engineconfig/CandidateLayout.h"
#include "core/engineconfig/FuzzyPinyin.h"
#include "core/engineconfig/KeyboardSwitchLayout.h"
#include "core/engineconfig/SlashPunctuationPatch.h"
#include "core/engineconfig/TipsKeyPatch.h"

namespace sivo {
namespace {

using Lines = std::vector<std::string>;

std::string joined(const Lines& lines) {
    std::string out;
    for (const auto& line : lines) out += line + "\n";
    return out;
}

const std::string kGlobalHeader = "# Sivo 维护的 rime 全局补丁（make seed-rime / 「键盘」设置维护）\n";
const std::string kSlashHeader = "# Sivo 维护的万象方案补丁（make seed-rime / patch-rime-data 生成）\n";
const std::string kTipsHeader = "# Sivo 维护的万象方案补丁（make seed-rime 生成，见 scripts/patch-rime-data）\n";

TEST(CandidateLayoutBlock, PageSizeIsClamped) {
    EXPECT_EQ(CandidateLayout(0).pageSize(), 3);
    EXPECT_EQ(CandidateLayout(42).pageSize(), 9);
    EXPECT_EQ(CandidateLayout(7).pageSize(), 7);
    EXPECT_EQ(CandidateLayout().pageSize(), 6);
    CandidateLayout layout(5);
    layout.setPageSize(10);
    EXPECT_EQ(layout.pageSize(), 9);
    layout.setPageSize(-4);
    EXPECT_EQ(layout.pageSize(), 3);
}

TEST(CandidateLayoutBlock, Merges) {
    const std::string block7 = joined(CandidateLayout(7).blockLines());
    EXPECT_EQ(block7,
              "  # >>> Sivo 候选（由「键入」设置生成，手改会被覆盖）\n"
              "  menu/page_size: 7\n"
              "  # <<< Sivo 候选\n");
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"new file", "", kGlobalHeader + "patch:\n" + block7},
        {"hand-written page size replaced", "patch:\n  menu/page_size: 4\n  menu/alternative_select_keys: x\n",
         "patch:\n" + block7 + "  menu/alternative_select_keys: x\n"},
        {"longer key with the prefix goes too", "patch:\n  menu/page_size_hint: 1\n", "patch:\n" + block7},
        {"old block replaced", "patch:\n" + joined(CandidateLayout(5).blockLines()) + "  a: 1\n",
         "patch:\n" + block7 + "  a: 1\n"},
        {"patch: # c", "patch: # c\n  a: 1\n", "patch: # c\n" + block7 + "  a: 1\n"},
        {"stray end marker", "patch:\n  # <<< Sivo 候选\n  a: 1\n", "patch:\n" + block7 + "  a: 1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CandidateLayout(7).merged(c.text), c.expected);
    }
}

TEST(CandidateLayoutBlock, StripsSchemaOverride) {
    EXPECT_EQ(CandidateLayout::strippingSchemaOverride("patch:\n  menu/page_size: 9\n  a: 1\n"), "patch:\n  a: 1\n");
    const std::string untouched = "# x\npatch:\n  a: 1\n";
    EXPECT_EQ(CandidateLayout::strippingSchemaOverride(untouched), untouched);
}

TEST(AsciiSwitchActions, RawValuesAndTitles) {
    struct Case {
        AsciiSwitchAction action;
        const char* raw;
        const char* title;
        bool toggles;
    };
    const Case cases[] = {
        {AsciiSwitchAction::commitText, "commit_text", "上屏候选词", true},
        {AsciiSwitchAction::commitCode, "commit_code", "上屏字母编码", true},
        {AsciiSwitchAction::clear, "clear", "清空编码", true},
        {AsciiSwitchAction::noop, "noop", "不处理", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(rawValue(c.action), c.raw);
        EXPECT_EQ(asciiSwitchAction(c.raw), c.action);
        EXPECT_EQ(title(c.action), c.title);
        EXPECT_EQ(togglesLanguage(c.action), c.toggles);
    }
    EXPECT_FALSE(asciiSwitchAction("Commit_Code")) << "case-sensitive";
    EXPECT_FALSE(asciiSwitchAction(""));
}

TEST(KeyboardSwitchLayoutBlock, LinesPerLayout) {
    using A = AsciiSwitchAction;
    struct Case {
        const char* name;
        KeyboardSwitchLayout layout;
        Lines body;
    };
    const Case cases[] = {
        {"stock",
         {},
         {"good_old_caps_lock: true", "switch_key/Caps_Lock: noop", "switch_key/Shift_L: commit_code",
          "switch_key/Shift_R: noop", "switch_key/Control_L: noop", "switch_key/Control_R: noop"}},
        {"caps with caps lock kept",
         {A::noop, A::clear, A::noop, true},
         {"good_old_caps_lock: true", "switch_key/Caps_Lock: clear", "switch_key/Shift_L: noop",
          "switch_key/Shift_R: noop", "switch_key/Control_L: noop", "switch_key/Control_R: noop"}},
        {"control pair, caps lock unbound",
         {A::noop, A::noop, A::commitText, false},
         {"good_old_caps_lock: false", "switch_key/Caps_Lock: noop", "switch_key/Shift_L: noop",
          "switch_key/Shift_R: noop", "switch_key/Control_L: commit_text", "switch_key/Control_R: commit_text"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Lines expected{"  # >>> Sivo 键位（由「键盘」设置生成，手改会被覆盖）"};
        for (const auto& line : c.body) expected.push_back("  ascii_composer/" + line);
        expected.push_back("  # <<< Sivo 键位");
        EXPECT_EQ(c.layout.blockLines(), expected);
    }
}

TEST(KeyboardSwitchLayoutBlock, OwnsEveryAsciiComposerLine) {
    const KeyboardSwitchLayout stock;
    const std::string block = joined(stock.blockLines());
    EXPECT_EQ(stock.merged(""), kGlobalHeader + "patch:\n" + block);
    EXPECT_EQ(
        stock.merged("patch:\n  ascii_composer/switch_key/Shift_R: commit_text\n  ascii_composer/good_old_caps_lock: "
                     "false\n  menu/page_size: 5\n"),
        "patch:\n" + block + "  menu/page_size: 5\n");
    EXPECT_EQ(stock.merged("patch: # c\n" + block), "patch: # c\n" + block);
}

TEST(SlashPunctuation, ReadsInitialsFromTheSchema) {
    struct Case {
        const char* name;
        std::string schema;
        std::optional<std::string> initials;
    };
    const Case cases[] = {
        {"speller initials", "speller:\n  alphabet: abc/\n  initials: zyx/\n", "zyx/"},
        {"quoted, first one wins", "speller:\n    initials: \"ab/\"  \nother:\n  initials: cd\n", "\"ab/\""},
        {"none", "speller:\n  alphabet: abc\n", std::nullopt},
        {"empty value", "speller:\n  initials:   \n", std::nullopt},
        {"CR LF schema", "speller:\r\n  initials: ab/\r\n", "ab/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SlashPunctuationPatch::readInitials(c.schema), c.initials);
    }
}

TEST(SlashPunctuation, Merges) {
    const std::string begin = "  # >>> Sivo 斜杠归标点（/ 移出始码，单击直接上屏，见 patch-rime-data）\n";
    const std::string end = "  # <<< Sivo 斜杠归标点\n";
    EXPECT_EQ(SlashPunctuationPatch::merged("zyx/", ""),
              kSlashHeader + "patch:\n" + begin + "  speller/initials: zyx\n" + end);
    EXPECT_EQ(SlashPunctuationPatch::merged("a/b/", "patch:\n  speller/initials: q\n  a: 1\n"),
              "patch:\n" + begin + "  speller/initials: ab\n" + end + "  a: 1\n");
    EXPECT_EQ(SlashPunctuationPatch::merged("abc", "patch:\n"), "patch:\n" + begin + "  speller/initials: abc\n" + end)
        << "without a slash the block is still written";
}

TEST(TipsKey, Merges) {
    const std::string block = joined(TipsKeyPatch::blockLines());
    EXPECT_EQ(block,
              "  # >>> Sivo 提示键（表情上屏键改绑，手改会被覆盖）\n"
              "  key_binder/tips_key: \"grave\"\n"
              "  # <<< Sivo 提示键\n");
    EXPECT_EQ(TipsKeyPatch::merged("\n \n"), kTipsHeader + "patch:\n" + block);
    EXPECT_EQ(TipsKeyPatch::merged("patch:\n  key_binder/tips_key: period\n  b: 1\n"), "patch:\n" + block + "  b: 1\n");
}

// The same cases for every block the program keeps in the patch files.
TEST(EveryManagedBlock, MergesOnTheSameCases) {
    const std::vector<FuzzyPinyin::Entry> schemaEntries{{"- wanxiang_algebra:/abbreviation"}};
    struct Block {
        const char* name;
        std::function<std::string(std::string_view)> merged;
        Lines lines;
        std::string_view begin, end, header;
    };
    const FuzzyPinyin fuzzy({FuzzyPinyinPair::zZh, FuzzyPinyinPair::inIng});
    const KeyboardSwitchLayout layout{AsciiSwitchAction::noop, AsciiSwitchAction::commitText, AsciiSwitchAction::noop,
                                      false};
    const Block blocks[] = {
        {"page size", [](std::string_view t) { return CandidateLayout(8).merged(t); }, CandidateLayout(8).blockLines(),
         CandidateLayout::beginMarker, CandidateLayout::endMarker, CandidateLayout::fileHeader},
        {"switch keys", [&](std::string_view t) { return layout.merged(t); }, layout.blockLines(),
         KeyboardSwitchLayout::beginMarker, KeyboardSwitchLayout::endMarker, KeyboardSwitchLayout::fileHeader},
        {"slash punctuation", [](std::string_view t) { return SlashPunctuationPatch::merged("abc/", t); },
         SlashPunctuationPatch::blockLines("abc/"), SlashPunctuationPatch::beginMarker,
         SlashPunctuationPatch::endMarker, SlashPunctuationPatch::fileHeader},
        {"tips key", [](std::string_view t) { return TipsKeyPatch::merged(t); }, TipsKeyPatch::blockLines(),
         TipsKeyPatch::beginMarker, TipsKeyPatch::endMarker, TipsKeyPatch::fileHeader},
        {"fuzzy pinyin", [&](std::string_view t) { return fuzzy.merged(t, schemaEntries); },
         fuzzy.blockLines(schemaEntries), FuzzyPinyin::beginMarker, FuzzyPinyin::endMarker, FuzzyPinyin::fileHeader},
    };
    for (const auto& b : blocks) {
        SCOPED_TRACE(b.name);
        const std::string begin(b.begin), end(b.end);
        const std::string block = joined(b.lines);
        std::string blockCrLf;
        for (const auto& line : b.lines) blockCrLf += line + "\r\n";
        struct Case {
            const char* name;
            std::string text;
            std::string expected;
        };
        const Case cases[] = {
            {"new file", "", std::string(b.header) + "\npatch:\n" + block},
            {"patch: # c", "patch: # c\n  user: 1\n", "patch: # c\n" + block + "  user: 1\n"},
            {"existing block replaced", "patch:\n" + begin + "\n  stale: 1\n" + end + "\n  user: 1\n",
             "patch:\n" + block + "  user: 1\n"},
            {"stray begin marker", "patch:\n  user: 1\n" + begin + "\n  user: 2\n",
             "patch:\n" + block + "  user: 1\n  user: 2\n"},
            {"stray end marker", "patch:\n" + end + "\n  user: 1\n", "patch:\n" + block + "  user: 1\n"},
            {"CR LF file", "patch:\r\n  user: 1\r\n", "patch:\r\n" + blockCrLf + "  user: 1\r\n"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            std::string merged = b.merged(c.text);
            EXPECT_EQ(merged, c.expected);
            EXPECT_EQ(b.merged(merged), merged) << "merging again changes nothing";
        }
    }
}

}  // namespace
}  // namespace sivo
