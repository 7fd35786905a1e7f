#include <gtest/gtest.h>

#include <fstream>

#include "platform/graphics/FontRegistry.h"
#include "platform/graphics/TextLayout.h"
#include "testing/doubles/TempFolder.h"

namespace sivo {
namespace {

TEST(TextLayout, MeasuresAtSeventyTwoDotsPerInch) {
    // At 72 dpi a 20-point font's line is about 20 units tall, not 26.7 as at 96 dpi.
    const double line = TextLayout::lineHeight(Font::system(20));
    EXPECT_GT(line, 20);
    EXPECT_LT(line, 26);
    EXPECT_NEAR(TextLayout::lineHeight(Font::system(40)), 2 * line, 1);

    // Widths add up: two Han characters are twice one; size scales width.
    const double one = TextLayout("字", Font::system(17)).size().width;
    EXPECT_NEAR(TextLayout("字字", Font::system(17)).size().width, 2 * one, 1e-6);
    EXPECT_NEAR(one, 17, 0.5);  // a Han character is one em wide
    TextLayout line13("Sivo", Font::system(13));
    EXPECT_GT(line13.baseline(), 0);
    EXPECT_LT(line13.baseline(), line13.size().height);
    EXPECT_EQ(TextLayout("", Font::system(13)).size().width, 0);
}

TEST(TextLayout, FallsBackPerCharacterAndCountsMissingGlyphs) {
    TextLayout mixed("Sivo 输入法", Font::system(13));
    const auto runs = mixed.runs();
    ASSERT_GE(runs.size(), 2u);
    EXPECT_EQ(runs.front().family, "DejaVu Sans");
    EXPECT_EQ(runs.back().text, "输入法");
    EXPECT_EQ(runs.back().family, "WenQuanYi Micro Hei");
    EXPECT_EQ(mixed.missingGlyphs(), 0);
    // A character in the private use area no installed font has.
    EXPECT_GT(TextLayout("\xEE\x80\x80", Font::system(13)).missingGlyphs(), 0);
}

TEST(FontRegistry, RegistersFontFilesForThisProcessOnly) {
    testing::TempFolder folder;
    EXPECT_FALSE(fonts::registerFile(folder.path() / "absent.ttf"));
    const auto notAFont = folder.path() / "notes.ttf";
    { std::ofstream(notAFont) << "not a font"; }
    EXPECT_FALSE(fonts::registerFile(notAFont));

    const auto copy = folder.path() / "BundledFont-Regular.ttf";
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", copy);
    EXPECT_TRUE(fonts::registerFile(copy));
    EXPECT_TRUE(fonts::isFamilyAvailable("DejaVu Sans Mono"));
    EXPECT_FALSE(fonts::isFamilyAvailable("No Such Family Anywhere"));
    // Text set after the registration still lays out.
    EXPECT_GT(TextLayout("mono", Font{{"DejaVu Sans Mono"}, 12}).size().width, 0);
}

}  // namespace
}  // namespace sivo
