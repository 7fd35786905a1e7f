#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "platform/graphics/TextLayout.h"
#include "shell/dotmatrix/RuntimePixelFont.h"

namespace sivo {
namespace {

int glyphWidth(const std::string& ch, double size) {
    return std::max(
        1, static_cast<int>(std::ceil(TextLayout(ch, Font{{"monospace"}, size, FontWeight::bold}).size().width)));
}

TEST(RuntimePixelFont, CacheKeysRoundTheSizeToTenthsHalfAwayFromZero) {
    struct Case {
        double size;
        const char* key;
    };
    for (const Case& c : {Case{12.5, "A|13|125"}, Case{12.04, "A|13|120"}, Case{12.0, "A|13|120"},
                          Case{12.05, "A|13|121"}, Case{0.04, "A|13|0"}})
        EXPECT_EQ(RuntimePixelFont::cacheKey("A", 13, c.size), c.key) << c.size;

    // 12.04 finds the entry 12.0 made; 12.05 makes its own.
    RuntimePixelFont::rasterize("Q", 13, 12.0, 1);
    const auto before = RuntimePixelFont::cacheSize();
    EXPECT_TRUE(RuntimePixelFont::isCached("Q|13|120"));
    RuntimePixelFont::rasterize("Q", 13, 12.04, 1);
    EXPECT_EQ(RuntimePixelFont::cacheSize(), before);
    RuntimePixelFont::rasterize("Q", 13, 12.05, 1);
    EXPECT_EQ(RuntimePixelFont::cacheSize(), before + 1);
    EXPECT_TRUE(RuntimePixelFont::isCached("Q|13|121"));
}

TEST(RuntimePixelFont, ThresholdsGreyBytesRowByRowAtTheStride) {
    // 3 columns, rows padded to a stride of 4 with bright bytes that must never show.
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        int stride, width, rows;
        std::vector<std::uint32_t> masks;
    };
    const Case cases[] = {
        {"128 stays dark, 129 lights", {128, 129, 255, 255, 0, 0, 129, 255}, 4, 3, 2, {0b00, 0b01, 0b11}},
        {"padding is skipped", {0, 0, 0, 255, 200, 0, 0, 255, 0, 0, 200, 255}, 4, 3, 3, {0b010, 0, 0b100}},
        {"stride equal to the width", {255, 0, 0, 255}, 2, 2, 2, {0b01, 0b10}},
        {"no rows", {}, 4, 3, 0, {0, 0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RuntimePixelFont::masksFromGray(c.bytes.data(), c.stride, c.width, c.rows), c.masks) << c.what;

    // Only 32 rows fit a mask: at 40 rows, rows 32-39 never light.
    std::vector<unsigned char> lit(40 * 4, 255);
    const auto masks = RuntimePixelFont::masksFromGray(lit.data(), 4, 2, 40);
    EXPECT_EQ(masks, (std::vector<std::uint32_t>{0xffffffffu, 0xffffffffu}));
}

TEST(RuntimePixelFont, AVerticalBarStaysVerticalWhenCairoPadsTheRows) {
    // A width that is no multiple of 4, so the A8 surface's stride differs from it:
    // rows read n bytes apart would slant the bar by one column per row.
    const double size = 10;
    const int n = glyphWidth("|", size);
    ASSERT_NE(n % 4, 0) << "pick a size whose glyph width makes the stride differ";
    const auto phrase = RuntimePixelFont::rasterize("|", 13, size, 0);
    EXPECT_EQ(phrase.width, n);
    ASSERT_FALSE(phrase.columns.empty());
    std::set<int> rowsLit;
    for (const auto& column : phrase.columns) rowsLit.insert(column.rows.begin(), column.rows.end());
    EXPECT_GE(rowsLit.size(), 8u) << "the bar spans most of the height";
    // Every lit row has the same columns.
    for (int row : rowsLit) {
        std::vector<int> xs;
        for (const auto& column : phrase.columns)
            if (std::count(column.rows.begin(), column.rows.end(), row)) xs.push_back(column.x);
        std::vector<int> first;
        for (const auto& column : phrase.columns)
            if (std::count(column.rows.begin(), column.rows.end(), *rowsLit.begin())) first.push_back(column.x);
        EXPECT_EQ(xs, first) << "row " << row;
    }
}

TEST(RuntimePixelFont, PhrasesAdvanceByGlyphWidthAndTracking) {
    const int a = glyphWidth("A", 12);
    struct Case {
        const char* phrase;
        int rows, tracking;
        int width;
    };
    const Case cases[] = {
        {"", 12, 1, 0},           {"A", 12, 2, a},            // one character: its mask count, no tracking
        {"AA", 12, 1, 2 * a + 1}, {"A A", 12, 1, 3 * a + 2},  // a space takes its place
        {"A", -1, 1, 0},                                      // negative rows: nothing
    };
    for (const auto& c : cases)
        EXPECT_EQ(RuntimePixelFont::rasterize(c.phrase, c.rows, 12, c.tracking).width, c.width) << c.phrase;

    const auto spaced = RuntimePixelFont::rasterize("A A", 12, 12, 1);
    const auto single = RuntimePixelFont::rasterize("A", 12, 12, 1);
    ASSERT_FALSE(single.columns.empty());
    // The space adds no column; the second A is the first moved by two cells.
    ASSERT_EQ(spaced.columns.size(), 2 * single.columns.size());
    for (std::size_t i = 0; i < single.columns.size(); ++i) {
        const auto& second = spaced.columns[single.columns.size() + i];
        EXPECT_EQ(second.x, single.columns[i].x + 2 * (a + 1));
        EXPECT_EQ(second.rows, single.columns[i].rows);
    }
    EXPECT_TRUE(RuntimePixelFont::rasterize("   ", 12, 12, 1).columns.empty());
    EXPECT_TRUE(RuntimePixelFont::rasterize("A", -3, 12, 1).columns.empty());
}

TEST(RuntimePixelFont, RowsPast32NeverLightAndChineseFallsBackToTheCJKFont) {
    for (const auto& column : RuntimePixelFont::rasterize("H", 40, 40, 1).columns)
        for (int r : column.rows) EXPECT_LT(r, 32);
    // fontconfig finds the CJK font for what the monospaced one lacks: a full-width
    // character, drawn.
    const auto ni = RuntimePixelFont::rasterize("你", 12, 12, 1);
    EXPECT_GE(ni.width, 11);
    EXPECT_GE(ni.columns.size(), 8u);
    // Lit rows lie inside the rows asked for, ascending.
    for (const auto& column : ni.columns) {
        EXPECT_TRUE(std::is_sorted(column.rows.begin(), column.rows.end()));
        for (int r : column.rows) EXPECT_LT(r, 12);
    }
}

}  // namespace
}  // namespace sivo
