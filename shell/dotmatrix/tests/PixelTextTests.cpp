#include <gtest/gtest.h>

#include <bit>
#include <nlohmann/json.hpp>

#include "platform/graphics/RecordingCanvas.h"
#include "platform/ui/ViewKit.h"
#include "shell/dotmatrix/PixelBitmap.h"
#include "shell/dotmatrix/PixelFont.h"
#include "shell/dotmatrix/PixelSprite.h"
#include "shell/dotmatrix/PixelText.h"

namespace sivo {
namespace {

int dotCount(const Path& path) {
    int n = 0;
    for (const auto& e : path.elements()) n += e.op == Path::Op::move;
    return n;
}

TEST(PixelSprite, EveryNamedSpriteKeepsItsWidthAndItsBitsInside) {
    struct Case {
        const char* name;
        const PixelSprite& sprite;
        int width;
    };
    const Case cases[] = {
        {"lang", PixelSprite::lang(), 7},
        {"caps", PixelSprite::caps(), 7},
        {"candidates", PixelSprite::candidates(), 7},
        {"tips", PixelSprite::tips(), 7},
        {"fuzzy", PixelSprite::fuzzy(), 7},
        {"mic", PixelSprite::mic(), 7},
        {"translate", PixelSprite::translate(), 7},
        {"keycap", PixelSprite::keycap(), 7},
        {"qwenModel", PixelSprite::qwenModel(), 44},
        {"mimoModel", PixelSprite::mimoModel(), 102},
        {"deepSeekModel", PixelSprite::deepSeekModel(), 18},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.sprite.width, c.width) << c.name;
        EXPECT_TRUE(c.sprite.isValid()) << c.name;
        int lit = 0;
        for (const auto& row : c.sprite.rows)
            for (auto w : row) lit += std::popcount(w);
        EXPECT_GT(lit, 0) << c.name;
    }
    // A bit at or past the width, or a missing row, breaks the invariant.
    PixelSprite bad = PixelSprite::lang();
    bad.rows[3][0] |= 1u << 7;
    EXPECT_FALSE(bad.isValid());
    bad = PixelSprite::lang();
    bad.rows.pop_back();
    EXPECT_FALSE(bad.isValid());
}

TEST(PixelSprite, TheWideLogoDrawsColumnsPastSixtyFourFromItsSecondWord) {
    const PixelSprite& mimo = PixelSprite::mimoModel();
    std::uint64_t second = 0;
    for (const auto& row : mimo.rows) {
        ASSERT_EQ(row.size(), 2u);
        second |= row[1];
    }
    EXPECT_NE(second, 0u);
    EXPECT_EQ(second >> (102 - 64), 0u);
    // Those bits become dots at columns 64 and beyond.
    Path dots;
    PixelSprite::appendDots(dots, mimo.rows, 0, 1, 1);
    EXPECT_GE(dots.bounds().maxX(), 65);
    EXPECT_LE(dots.bounds().maxX(), 102);
}

TEST(PixelSprite, DotsAreCentredInTheirCellsAndTouchAtFullFill) {
    // One row with columns 0 and 2 lit, the rest empty.
    std::vector<PixelSprite::Row> rows(13, PixelSprite::Row{0});
    rows[1][0] = 0b101;
    Path half;
    PixelSprite::appendDots(half, rows, 0, 4, 0.5);
    EXPECT_EQ(dotCount(half), 2);
    EXPECT_EQ(half.bounds(), Rect(1, 5, 10, 2));  // cells at x 0 and 8, dots 2 wide centred
    Path full;
    PixelSprite::appendDots(full, rows, 3, 4, 1);
    EXPECT_EQ(full.bounds(), Rect(12, 4, 12, 4));  // starts at column 3
}

TEST(PixelFont, HoldsTheTabTitlesCharactersAtTheirWidths) {
    const auto& glyphs = PixelFont::glyphs();
    EXPECT_EQ(glyphs.size(), 27u);
    for (const char* ch : {"切", "换", "中", "英", "文", "大", "小", "写", "候", "选", "词", "择",
                           "模", "糊", "音", "语", "输", "入", "会", "议", "录", "译", "言"}) {
        ASSERT_TRUE(glyphs.count(ch)) << ch;
        const auto& g = glyphs.at(ch);
        EXPECT_EQ(g.width, 12) << ch;
        ASSERT_EQ(g.rows.size(), 13u) << ch;
        EXPECT_EQ(g.rows[12], 0u) << ch;
        for (auto w : g.rows) EXPECT_EQ(w >> 11, 0u) << ch;  // columns 0-10 only
    }
    for (const char* ch : {"T", "i", "p", "s"}) {
        ASSERT_TRUE(glyphs.count(ch)) << ch;
        const auto& g = glyphs.at(ch);
        EXPECT_EQ(g.width, 6) << ch;
        EXPECT_EQ(g.rows[0] | g.rows[1] | g.rows[12], 0u) << ch;  // rows 2-11
        for (auto w : g.rows) EXPECT_EQ(w >> 6, 0u) << ch;
    }
    EXPECT_EQ(glyphs.at("中").rows[3], 0x3feu);
    EXPECT_EQ(glyphs.at("p").rows[11], 0x7u);
}

TEST(PixelText, PlacesGlyphsWithTrackingAndBlankCellsForUnknownCharacters) {
    struct Case {
        const char* text;
        int tracking;
        std::vector<int> xs;
        int width;
    };
    const Case cases[] = {
        {"Tips", 1, {0, 7, 14, 21}, 27},
        {"语言", 2, {0, 14}, 26},
        {"翻译", 1, {7}, 19},  // 翻 is not in the table: 6 + tracking, nothing drawn
        {"", 3, {}, 0},
        {"翻", 2, {}, 6},
    };
    for (const auto& c : cases) {
        const auto layout = PixelText::placed(c.text, c.tracking);
        std::vector<int> xs;
        for (const auto& g : layout.glyphs) xs.push_back(g.x);
        EXPECT_EQ(xs, c.xs) << c.text;
        EXPECT_EQ(layout.width, c.width) << c.text;
    }
}

TEST(PixelText, FramesTheTextAtItsDotSizeAndFillsItsDotsAsOnePath) {
    ui::HostingView host;
    host.setRootView(ui::vstack(
        {PixelText{"语言", 3, 0.8, 2, Color::white(1)}.body(), PixelText{"", 3, 0.8, 2, Color::white(1)}.body(),
         PixelBitmap{PixelSprite::keycap(), 2, 1, Color::white(1)}.body()},
        ui::HAlign::leading, 0));
    host.setFrameSize({200, 200});
    const auto texts = host.rootView()->findAll("pixelText");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0]->frame().size, (Size{78, 39}));
    EXPECT_EQ(texts[1]->frame().size.width, 0);
    const auto bitmaps = host.rootView()->findAll("pixelBitmap");
    ASSERT_EQ(bitmaps.size(), 1u);
    EXPECT_EQ(bitmaps[0]->frame().size, (Size{14, 26}));

    RecordingCanvas canvas(Appearance::dark);
    host.draw(canvas);
    int fills = 0;
    for (const auto& item : canvas.items()) fills += item.op == "fill";
    EXPECT_EQ(fills, 2);  // one path per view; the empty text draws nothing
}

}  // namespace
}  // namespace sivo
