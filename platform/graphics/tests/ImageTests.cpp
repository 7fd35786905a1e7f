#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/graphics/CairoCanvas.h"
#include "platform/graphics/RecordingCanvas.h"
#include "testing/graphics/CanvasDifference.h"

namespace sivo {
namespace {

// A 2 × 2 point tile at 1×: white on its top row, transparent below.
Image stripeTile() {
    CairoCanvas c({2, 2}, 1, Appearance::light);
    c.fill(Path::rect(Rect(0, 0, 2, 1)), Color::white(1));
    return c.image();
}

TEST(ImageDrawing, ATileRepeatsAtItsOwnSizeFromTheRectsCorner) {
    const Image tile = stripeTile();
    EXPECT_EQ(tile.size(), (Size{2, 2}));
    CairoCanvas canvas({10, 10}, 2, Appearance::light);
    canvas.drawTiledImage(tile, Rect(1, 1, 8, 8));
    // At 2× one tile covers 4 × 4 pixels: two white rows, then two clear.
    EXPECT_EQ(canvas.pixel(4, 2).a, 1);
    EXPECT_EQ(canvas.pixel(4, 4).a, 0);
    EXPECT_EQ(canvas.pixel(4, 6).a, 1);  // the next tile down
    EXPECT_EQ(canvas.pixel(1, 2).a, 0);  // outside the rect
    EXPECT_EQ(canvas.pixel(18, 18).a, 0);

    RecordingCanvas recording(Appearance::light);
    recording.translate(5, 0);
    recording.drawTiledImage(tile, Rect(1, 1, 8, 8));
    recording.drawImage(tile, Rect(0, 0, 4, 4));
    ASSERT_EQ(recording.items().size(), 2u);
    EXPECT_EQ(recording.items()[0].op, "tiledImage");
    EXPECT_EQ(recording.items()[0].bounds, Rect(6, 1, 8, 8));
    EXPECT_EQ(recording.items()[1].op, "image");
}

TEST(ImageDrawing, AnImageScalesIntoItsRectAndAnOverlayLayerLightensLightsAndDarkensDarks) {
    CairoCanvas canvas({20, 10}, 1, Appearance::light);
    canvas.drawImage(stripeTile(), Rect(0, 0, 10, 10));
    EXPECT_EQ(canvas.pixel(5, 2).a, 1);  // the middle of the upper source row
    EXPECT_EQ(canvas.pixel(5, 7).a, 0);

    CairoCanvas base({2, 1}, 1, Appearance::light);
    base.fill(Path::rect(Rect(0, 0, 1, 1)), Color::white(0.3));
    base.fill(Path::rect(Rect(1, 0, 1, 1)), Color::white(0.7));
    base.beginLayer(LayerStyle{1, BlendMode::overlay, 0});
    base.fill(Path::rect(Rect(0, 0, 2, 1)), Color::white(1));
    base.endLayer();
    // Overlay with white: both brighten, the bright side towards white.
    EXPECT_GT(base.pixel(0, 0).r, 0.5);
    EXPECT_GT(base.pixel(1, 0).r, 0.95);
    base.beginLayer(LayerStyle{1, BlendMode::overlay, 0});
    base.fill(Path::rect(Rect(0, 0, 2, 1)), Color::black());
    base.endLayer();
    EXPECT_LT(base.pixel(0, 0).r, 0.2);

    // A tile joins what lies under it in the same way, without a layer.
    CairoCanvas tiled({2, 1}, 1, Appearance::light);
    tiled.fill(Path::rect(Rect(0, 0, 2, 1)), Color::white(0.3));
    tiled.drawTiledImage(stripeTile(), Rect(0, 0, 2, 1), 1, BlendMode::overlay);
    EXPECT_GT(tiled.pixel(0, 0).r, 0.5);

    RecordingCanvas recording(Appearance::light);
    recording.drawTiledImage(stripeTile(), Rect(0, 0, 4, 4), 0.07, BlendMode::overlay);
    EXPECT_EQ(recording.displayList().back()["blend"], "overlay");
    EXPECT_DOUBLE_EQ(recording.items().back().opacity, 0.07);
}

// A pixel canvas joins a blended image in one pass; it must land as the image in a
// layer of its own does, placed off the pixel grid, over colours and clear.
TEST(ImageDrawing, ABlendedImageLandsAsALayerHoldingTheImage) {
    CairoCanvas soft({12, 10}, 2, Appearance::light);
    soft.fill(Path::ellipse(Rect(2, 2, 8, 6)), Color::white(0.9));
    soft.beginLayer(LayerStyle{1, BlendMode::normal, 1.5});
    soft.fill(Path::rect(Rect(4, 3, 4, 4)), Color::black(0.8));
    soft.endLayer();
    const Image mask = soft.image();
    const Size size{40, 24};
    for (BlendMode blend : {BlendMode::normal, BlendMode::multiply, BlendMode::overlay, BlendMode::screen,
                            BlendMode::softLight, BlendMode::plusLighter, BlendMode::plusDarker})
        for (double scale : {1.0, 2.0}) {
            SCOPED_TRACE(std::string(rawValue(blend)) + " at " + std::to_string(int(scale)) + "x");
            auto ground = [&] {
                auto c = std::make_unique<CairoCanvas>(size, scale, Appearance::light);
                c->fill(Path::rect(Rect(0, 0, 20, 24)), Color::srgb(0.2, 0.5, 0.8, 1));
                c->fill(Path::rect(Rect(20, 0, 20, 12)), Color::srgb(0.9, 0.7, 0.1, 0.6));
                return c;
            };
            const auto direct = ground(), layered = ground();
            const Rect at(13.37, 5.61, 12, 10);
            direct->blendImage(mask, at, 0.63, blend);
            layered->Canvas::blendImage(mask, at, 0.63, blend);
            EXPECT_LE(testing::largestDifference(*direct, *layered), 2.0 / 255);
            EXPECT_GT(testing::largestDifference(*direct, *ground()), 0.1) << "the image did not land";
        }
}

}  // namespace
}  // namespace sivo
