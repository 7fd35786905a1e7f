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

TEST(TextLayout, AKeptLayoutIsTheLayoutOfItsOwnInputs) {
    // Inputs that differ in one thing each: none may be handed another's layout.
    const std::string prose = "The quick brown fox jumps over the lazy dog, 输入法 12345 again and again.";
    TextOptions wrapped{true, 120.0};
    TextOptions wider = wrapped;
    wider.wrapWidth = 240.0;
    TextOptions limited = wrapped;
    limited.maxLines = 2;
    TextOptions spaced = wrapped;
    spaced.lineSpacing = 6;
    TextOptions centred = wrapped;
    centred.centered = true;
    Font digits = Font::system(13);
    digits.monospacedDigits = true;
    const struct Case {
        std::string text;
        Font font;
        TextOptions options;
    } cases[] = {
        {prose, Font::system(13), {}},
        {prose + "!", Font::system(13), {}},
        {prose, Font::system(14), {}},
        {prose, Font::system(13, FontWeight::bold), {}},
        {prose, Font{{"DejaVu Sans Mono"}, 13}, {}},
        {"1111", digits, {}},
        {"1111", Font::system(13), {}},
        {prose, Font::system(13), wrapped},
        {prose, Font::system(13), wider},
        {prose, Font::system(13), limited},
        {prose, Font::system(13), spaced},
        {prose, Font::system(13), centred},
        {"", Font::system(13), {}},
    };
    for (int round = 0; round < 2; ++round) {  // the second round is served from the kept layouts
        for (const auto& c : cases) {
            SCOPED_TRACE(c.text + " / " + c.font.description() + " / round " + std::to_string(round));
            const TextLayout fresh(c.text, c.font, c.options);
            const auto kept = TextLayout::cached(c.text, c.font, c.options);
            EXPECT_EQ(kept->text(), c.text);
            EXPECT_EQ(kept->size(), fresh.size());
            EXPECT_EQ(kept->baseline(), fresh.baseline());
            EXPECT_EQ(kept->lineCount(), fresh.lineCount());
            EXPECT_EQ(kept->isTruncated(), fresh.isTruncated());
        }
    }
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
