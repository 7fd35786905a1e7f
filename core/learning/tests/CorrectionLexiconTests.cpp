#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engineconfig/LexiconFile.h"
#include "core/learning/CorrectionLexicon.h"

namespace sivo {
namespace {

using Lexicon = std::vector<LexiconEntry>;

TEST(LexiconFileTest, PhraseFieldTurnsTabsAndLineBreaksIntoSpacesAndTrims) {
    struct Case {
        std::string field;
        std::string expected;
    };
    const Case cases[] = {
        {"万象", "万象"},
        {"a\tb", "a b"},
        {"a\nb", "a b"},
        {"a\r\nb", "a b"},  // the pair is one line break
        {"a\rb", "a b"},
        {"a\vb\fc", "a b c"},
        {"a\u0085b\u2028c\u2029d", "a b c d"},
        {" \t a b \t ", "a b"},
        {"\n万象\n", "万象"},
        {"a\n\nb", "a  b"},
        {"\u3000全角\u3000", "\u3000全角\u3000"},  // only spaces and tabs are trimmed
        {" \t\r\n ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(LexiconFile::phraseField(c.field), c.expected);
    }
}

TEST(LexiconFileTest, StorableTerms) {
    EXPECT_TRUE(LexiconFile::isStorableTerm("万象"));
    EXPECT_TRUE(LexiconFile::isStorableTerm("C#"));
    EXPECT_FALSE(LexiconFile::isStorableTerm(""));
    EXPECT_FALSE(LexiconFile::isStorableTerm("#注释"));
}

TEST(CorrectionLexiconTest, NewWordGoesToTheEnd) {
    Lexicon lexicon{{"Rime", "", ""}};
    EXPECT_TRUE(CorrectionLexicon::merge({"万向", "万象", "wanxiang"}, lexicon));
    EXPECT_EQ(lexicon, (Lexicon{{"Rime", "", ""}, {"万象", "wanxiang", "语音常误识别为『万向』"}}));
}

TEST(CorrectionLexiconTest, EmptyLexiconGetsOneEntry) {
    Lexicon lexicon;
    EXPECT_TRUE(CorrectionLexicon::merge({"万向", "万象", ""}, lexicon));
    EXPECT_EQ(lexicon, (Lexicon{{"万象", "", "语音常误识别为『万向』"}}));
}

TEST(CorrectionLexiconTest, SameLearnedValueTwiceChangesOnce) {
    Lexicon lexicon;
    const CorrectionLexicon::Learned learned{"万向", "万象", "wanxiang"};
    EXPECT_TRUE(CorrectionLexicon::merge(learned, lexicon));
    const Lexicon once = lexicon;
    EXPECT_FALSE(CorrectionLexicon::merge(learned, lexicon));
    EXPECT_EQ(lexicon, once);
}

TEST(CorrectionLexiconTest, AmendsExistingEntry) {
    struct Case {
        const char* name;
        LexiconEntry existing;
        CorrectionLexicon::Learned learned;
        LexiconEntry expected;
        bool changed;
    };
    const Case cases[] = {
        {"user note and no reading",
         {"万象", "", "输入方案"},
         {"万向", "万象", "wanxiang"},
         {"万象", "wanxiang", "输入方案；语音常误识别为『万向』"},
         true},
        {"note of misrecognitions collects forms in order",
         {"万象", "wanxiang", "语音常误识别为『万向』"},
         {"晚霞", "万象", "wanxiang"},
         {"万象", "wanxiang", "语音常误识别为『万向』『晚霞』"},
         true},
        {"empty note",
         {"万象", "wanxiang", ""},
         {"万向", "万象", ""},
         {"万象", "wanxiang", "语音常误识别为『万向』"},
         true},
        {"a set reading is never replaced",
         {"万象", "wan xiang", ""},
         {"万向", "万象", "wanxiang"},
         {"万象", "wan xiang", "语音常误识别为『万向』"},
         true},
        {"form already noted and reading set",
         {"万象", "wan xiang", "语音常误识别为『万向』"},
         {"万向", "万象", "other"},
         {"万象", "wan xiang", "语音常误识别为『万向』"},
         false},
        {"only the reading is missing",
         {"万象", "", "语音常误识别为『万向』"},
         {"万向", "万象", "wanxiang"},
         {"万象", "wanxiang", "语音常误识别为『万向』"},
         true},
        {"term matched under canonical equivalence",
         {"cafe\u0301", "", ""},
         {"caffe", "caf\u00e9", ""},
         {"cafe\u0301", "", "语音常误识别为『caffe』"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Lexicon lexicon{{"前", "", ""}, c.existing, {"后", "", ""}};
        EXPECT_EQ(CorrectionLexicon::merge(c.learned, lexicon), c.changed);
        EXPECT_EQ(lexicon, (Lexicon{{"前", "", ""}, c.expected, {"后", "", ""}}));
    }
}

TEST(CorrectionLexiconTest, OnlyTheFirstDuplicateIsAmended) {
    Lexicon lexicon{{"万象", "", ""}, {"万象", "", ""}};
    EXPECT_TRUE(CorrectionLexicon::merge({"万向", "万象", "wanxiang"}, lexicon));
    EXPECT_EQ(lexicon, (Lexicon{{"万象", "wanxiang", "语音常误识别为『万向』"}, {"万象", "", ""}}));
}

// The lexicon file rewrites or drops these fields on saving, so merging must
// see them as the file will.
TEST(CorrectionLexiconTest, FieldsAreNormalisedLikeTheFileDoes) {
    Lexicon lexicon{{"万象", "", ""}};
    // A padded term amends the existing entry instead of adding a duplicate.
    EXPECT_TRUE(CorrectionLexicon::merge({"万向", " 万象\n", ""}, lexicon));
    EXPECT_EQ(lexicon, (Lexicon{{"万象", "", "语音常误识别为『万向』"}}));

    Lexicon fresh;
    EXPECT_TRUE(CorrectionLexicon::merge({"晚\t霞", "Sivo\r\n输入", "si vo\n"}, fresh));
    EXPECT_EQ(fresh, (Lexicon{{"Sivo 输入", "si vo", "语音常误识别为『晚 霞』"}}));
}

TEST(CorrectionLexiconTest, RefusesWordsTheFileWouldNotKeep) {
    const CorrectionLexicon::Learned refused[] = {
        {"万向", "", "wanxiang"},         {"万向", " \t\n", "wanxiang"}, {"万向", "#万象", "wanxiang"},
        {"万向", "\n#万象", "wanxiang"},  {"万向", "万\x1b象", ""},      {"万\x01向", "万象", ""},
        {"万向", "万象", "wan\x7fxiang"},
    };
    for (const auto& learned : refused) {
        SCOPED_TRACE(learned.newWord);
        Lexicon lexicon{{"万象", "", ""}};
        EXPECT_FALSE(CorrectionLexicon::merge(learned, lexicon));
        EXPECT_EQ(lexicon, (Lexicon{{"万象", "", ""}}));
    }
}

}  // namespace
}  // namespace sivo
