#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/transform/TransformContext.h"
#include "core/transform/TransformIntent.h"
#include "core/transform/TransformLanguage.h"

namespace sivo {
namespace {

TEST(TransformIntent, LookupDefinesSingleLatinWordsAndTranslatesTheRest) {
    const std::string letters32(32, 'a');
    const std::vector<std::pair<std::string, TransformIntent>> cases{
        {"serendipity", TransformIntent::define},
        {"well-being", TransformIntent::define},
        {"don't", TransformIntent::define},
        {"don\u2019t", TransformIntent::define},
        {"\u00DCbermensch", TransformIntent::define},
        {"  \n serendipity\t\n", TransformIntent::define},  // surrounding space does not count
        {letters32, TransformIntent::define},
        {"  " + letters32 + "\n", TransformIntent::define},
        {letters32 + "a", TransformIntent::translate},
        {"\u00D7", TransformIntent::define},     // the multiplication sign lies in the accepted range
        {"\u0250", TransformIntent::translate},  // just past it
        {"ice cream", TransformIntent::translate},
        {"COVID-19", TransformIntent::translate},
        {"\u4F60\u597D", TransformIntent::translate},
        {"word.", TransformIntent::translate},
        {"", TransformIntent::translate},
        {" \n\t ", TransformIntent::translate},
        {"e\u0301", TransformIntent::translate},  // a combining mark is outside the range
    };
    for (const auto& [text, intent] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(TransformIntent::forLookup(text), intent);
    }
}

TEST(TransformLanguage, PresetsInOrder) {
    const std::vector<TransformLanguage> expected{
        {"zh-Hans", "简体中文", "简体中文"},
        {"zh-Hant", "繁体中文", "繁體中文"},
        {"en", "英语", "English"},
        {"ja", "日语", "日本語"},
        {"ko", "韩语", "한국어"},
        {"fr", "法语", "Français"},
        {"de", "德语", "Deutsch"},
        {"es", "西班牙语", "Español"},
        {"pt", "葡萄牙语", "Português"},
        {"it", "意大利语", "Italiano"},
        {"ru", "俄语", "Русский"},
    };
    EXPECT_EQ(TransformLanguage::presets(), expected);
    EXPECT_EQ(TransformLanguage::simplifiedChinese(), expected[0]);
    EXPECT_EQ(TransformLanguage::english(), expected[2]);

    EXPECT_EQ(TransformLanguage::preset("zh-Hant"), expected[1]);
    EXPECT_EQ(TransformLanguage::preset("ru"), expected[10]);
    EXPECT_EQ(TransformLanguage::preset("zh-hans"), std::nullopt);
    EXPECT_EQ(TransformLanguage::preset("EN"), std::nullopt);
    EXPECT_EQ(TransformLanguage::preset(""), std::nullopt);
}

TEST(TransformContext, DefaultsToTheDefaultLanguagesAndProfile) {
    const TransformContext context;
    EXPECT_TRUE(context.precedingText.empty());
    EXPECT_EQ(context.primaryLanguage, TransformLanguage::simplifiedChinese());
    EXPECT_EQ(context.secondaryLanguage, TransformLanguage::english());
    EXPECT_EQ(context.host, HostAppProfile::defaultProfile());
}

}  // namespace
}  // namespace sivo
