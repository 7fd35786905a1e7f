#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engineconfig/FuzzyPinyin.h"

namespace sivo {
namespace {

using Lines = std::vector<std::string>;
using Entries = std::vector<FuzzyPinyin::Entry>;
using P = FuzzyPinyinPair;

const std::string kBegin = "  # >>> Sivo 模糊音（由「键入」设置生成，手改会被覆盖）\n";
const std::string kEnd = "  # <<< Sivo 模糊音\n";
const std::string kHeader = "# Sivo 维护的万象方案补丁（make seed-rime / patch-rime-data 生成）\n";

const std::string kSchema =
    "speller:\n"
    "  alphabet: abc\n"
    "  algebra:\n"
    "    __patch:\n"
    "      - wanxiang_algebra:/spelling_correction\n"
    "      - 模糊音  # the scheme's own fuzzy rules\n"
    "      - wanxiang_algebra:/abbreviation\n"
    "translator:\n"
    "  dictionary: x\n";

TEST(FuzzyPinyinPairs, Table) {
    EXPECT_EQ(rawValue(P::zZh), "z-zh");
    EXPECT_EQ(label(P::anAng), "an=ang");
    EXPECT_EQ(rules(P::nL)[0], "derive/^l/n");
    EXPECT_EQ(rules(P::inIng)[1], "derive/(ī|í|ǐ|ì|i)n(.*)$/$1ng$2");
    int initials = 0;
    for (auto pair : kAllFuzzyPinyinPairs) {
        EXPECT_EQ(fuzzyPinyinPair(rawValue(pair)), pair);
        initials += isInitial(pair);
        EXPECT_EQ(isWanxiangBuiltIn(pair), pair != P::anAng);
    }
    EXPECT_EQ(initials, 8);
}

TEST(FuzzyPinyinStorage, ReadsListedPairsAndWritesCanonically) {
    FuzzyPinyin fuzzy = FuzzyPinyin::fromStorageValue(" in-ing ,,Z-ZH,z-zh , bogus,an-ang");
    EXPECT_EQ(fuzzy.pairs, (std::set<P>{P::inIng, P::zZh, P::anAng}));
    EXPECT_EQ(fuzzy.storageValue(), "z-zh,an-ang,in-ing");
    EXPECT_EQ(FuzzyPinyin::fromStorageValue("").storageValue(), "");
    EXPECT_EQ(FuzzyPinyin::wanxiangFullSet().storageValue(), "z-zh,c-ch,s-sh,n-l,l-r,r-y,f-h,g-k,en-eng,in-ing");
}

TEST(FuzzyPinyinBlock, ExampleLines) {
    EXPECT_EQ(FuzzyPinyin({P::zZh}).blockLines({}), (Lines{
                                                        "  # >>> Sivo 模糊音（由「键入」设置生成，手改会被覆盖）",
                                                        "  speller/algebra:",
                                                        "    __patch:",
                                                        "      - __append:",
                                                        "          - derive/^z([^h]*)/zh$1",
                                                        "          - derive/^zh/z",
                                                        "  # <<< Sivo 模糊音",
                                                    }));
    EXPECT_EQ(FuzzyPinyin().blockLines({{"- a:/b"}, {"- x:", "  y: 1"}}),
              (Lines{"  # >>> Sivo 模糊音（由「键入」设置生成，手改会被覆盖）", "  speller/algebra:", "    __patch:",
                     "      - a:/b", "      - x:", "        y: 1", "  # <<< Sivo 模糊音"}));
}

TEST(FuzzyPinyinEntries, FromSchemaAndCustom) {
    EXPECT_EQ(FuzzyPinyin::algebraEntries(kSchema),
              (Entries{{"- wanxiang_algebra:/spelling_correction"}, {"- wanxiang_algebra:/abbreviation"}}))
        << "the scheme's own fuzzy entry is dropped";
    EXPECT_FALSE(FuzzyPinyin::algebraEntries("translator:\n  x: 1\n"));
    EXPECT_FALSE(FuzzyPinyin::algebraEntries("speller:\n  alphabet: abc\n"));
    EXPECT_EQ(FuzzyPinyin::algebraEntries("speller:\n  algebra:\n    - xform/a/b/\n"), Entries{}) << "no __patch list";

    // entries over several lines keep their continuation lines' relative indent;
    // comments are not carried; append entries and the fuzzy entry are dropped
    const std::string custom =
        "patch:\n"
        "  speller/algebra:\n"
        "    __patch:\n"
        "      # a comment\n"
        "      - __append:\n"
        "          - derive/^q/x\n"
        "      - 模糊音#inline\n"
        "      - 模糊音 extra\n"
        "      - 模糊音2\n"
        "      - mine:\n"
        "          deep: 1\n"
        "            deeper: 2\n"
        "  other: 1\n";
    EXPECT_EQ(FuzzyPinyin::algebraEntriesFromCustom(custom),
              (Entries{{"- 模糊音2"}, {"- mine:", "    deep: 1", "      deeper: 2"}}));
    EXPECT_TRUE(FuzzyPinyin::usesWanxiangFuzzy(custom));
    EXPECT_FALSE(FuzzyPinyin::usesWanxiangFuzzy("patch:\n  speller/algebra:\n    __patch:\n      - 模糊音2\n"));
    EXPECT_FALSE(FuzzyPinyin::usesWanxiangFuzzy(kSchema)) << "only the custom file's speller/algebra patch counts";
}

TEST(FuzzyPinyinMerge, Cases) {
    const Entries schemaEntries = *FuzzyPinyin::algebraEntries(kSchema);
    const std::string carried =
        "      - wanxiang_algebra:/spelling_correction\n      - wanxiang_algebra:/abbreviation\n";
    const std::string zzhBlock = kBegin +
                                 "  speller/algebra:\n    __patch:\n      - __append:\n"
                                 "          - derive/^z([^h]*)/zh$1\n          - derive/^zh/z\n" +
                                 carried + kEnd;
    struct Case {
        const char* name;
        FuzzyPinyin fuzzy;
        std::string text;
        Entries schemaEntries;
        std::string expected;
    };
    const Case cases[] = {
        {"nothing selected and no block: unchanged", {}, "patch:\n  a: 1\n", schemaEntries, "patch:\n  a: 1\n"},
        {"selected, schema entries carried", FuzzyPinyin({P::zZh}), "patch:\n  a: 1\n", schemaEntries,
         "patch:\n" + zzhBlock + "  a: 1\n"},
        {"new file", FuzzyPinyin({P::zZh}), "", schemaEntries, kHeader + "patch:\n" + zzhBlock},
        {"selected but nothing to carry anywhere: unchanged",
         FuzzyPinyin({P::zZh}),
         "patch:\n  a: 1\n",
         {},
         "patch:\n  a: 1\n"},
        {"existing block rebuilt from the selection",
         FuzzyPinyin({P::zZh}),
         "patch:\n" + kBegin + "  speller/algebra:\n    __patch:\n      - __append:\n          - derive/^l/n\n" +
             carried + kEnd + "  a: 1\n",
         {},
         "patch:\n" + zzhBlock + "  a: 1\n"},
        {"nothing selected but a block: rewritten without __append",
         {},
         "patch:\n" + zzhBlock,
         schemaEntries,
         "patch:\n" + kBegin + "  speller/algebra:\n    __patch:\n" + carried + kEnd},
        {"nothing selected, block without entries: empty __patch list",
         {},
         "patch:\n" + kBegin + "  speller/algebra:\n    __patch:\n      - __append:\n          - derive/^l/n\n" + kEnd,
         schemaEntries,
         "patch:\n" + kBegin + "  speller/algebra:\n    __patch:\n" + kEnd},
        {"hand-written mapping moves into the block",
         FuzzyPinyin({P::zZh}),
         "patch:\n  speller/algebra:\n    __patch:\n      # lost comment\n      - 模糊音\n      - "
         "wanxiang_algebra:/spelling_correction\n"
         "      - wanxiang_algebra:/abbreviation\n  a: 1\n",
         {},
         "patch:\n" + zzhBlock + "  a: 1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string merged = c.fuzzy.merged(c.text, c.schemaEntries);
        EXPECT_EQ(merged, c.expected);
        EXPECT_EQ(c.fuzzy.merged(merged, c.schemaEntries), merged) << "stable on the next run";
        EXPECT_FALSE(FuzzyPinyin::usesWanxiangFuzzy(merged) && merged != c.text);
    }
}

}  // namespace
}  // namespace sivo
