#include <gtest/gtest.h>

#include <cairo.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/graphics/CairoCanvas.h"
#include "platform/graphics/RecordingCanvas.h"
#include "testing/doubles/TempFolder.h"

namespace sivo {
namespace {

TEST(CairoCanvas, FillsInPointsAtThePixelScaleAndWritesAPng) {
    CairoCanvas canvas({20, 10}, 2, Appearance::light);
    EXPECT_EQ(canvas.pixelWidth(), 40);
    EXPECT_EQ(canvas.pixelHeight(), 20);
    canvas.fill(Path::rect(Rect(0, 0, 10, 10)), Color::srgb(1, 0, 0));
    canvas.fill(Path::rect(Rect(10, 0, 10, 10)), Color::dynamic({0, 0, 1, 1}, {0, 1, 0, 1}));
    EXPECT_EQ(canvas.pixel(5, 5), (Rgba{1, 0, 0, 1}));
    EXPECT_EQ(canvas.pixel(25, 5), (Rgba{0, 0, 1, 1}));  // the light side of the dynamic colour

    testing::TempFolder folder;
    const auto file = folder.path() / "out.png";
    ASSERT_TRUE(canvas.writePng(file).ok());
    std::ifstream in(file, std::ios::binary);
    char magic[8] = {};
    in.read(magic, 8);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");

    EXPECT_FALSE(canvas.writePng(folder.path() / "missing" / "out.png").ok());
}

TEST(CairoCanvas, LayersCompositeOnceAtTheirOpacity) {
    CairoCanvas canvas({10, 10}, 1, Appearance::light);
    canvas.beginLayer(0.5);
    // Two overlapping opaque fills inside the layer: the overlap is not darker.
    canvas.fill(Path::rect(Rect(0, 0, 6, 10)), Color::black());
    canvas.fill(Path::rect(Rect(4, 0, 6, 10)), Color::black());
    canvas.endLayer();
    EXPECT_NEAR(canvas.pixel(2, 5).a, 0.5, 0.01);
    EXPECT_NEAR(canvas.pixel(5, 5).a, 0.5, 0.01);
}

TEST(CairoCanvas, ShadowsAndBackdropBlurSoftenEdges) {
    CairoCanvas canvas({60, 60}, 1, Appearance::light);
    canvas.drawShadow(Path::rect(Rect(20, 20, 20, 20)), Color::black(), 8, {0, 4});
    // Dark in the middle (moved down by the offset), fading out past the edge.
    EXPECT_GT(canvas.pixel(30, 34).a, 0.9);
    const double edge = canvas.pixel(30, 46).a;
    EXPECT_GT(edge, 0.05);
    EXPECT_LT(edge, 0.9);
    EXPECT_EQ(canvas.pixel(2, 2).a, 0);

    // Half black, half white; blurring across the border mixes them, only inside
    // the shape.
    CairoCanvas split({40, 20}, 1, Appearance::light);
    split.fill(Path::rect(Rect(0, 0, 20, 20)), Color::black());
    split.fill(Path::rect(Rect(20, 0, 20, 20)), Color::white(1));
    split.blurBackdrop(Path::rect(Rect(10, 0, 20, 10)), 6);
    const double mixed = split.pixel(20, 5).r;
    EXPECT_GT(mixed, 0.2);
    EXPECT_LT(mixed, 0.8);
    EXPECT_EQ(split.pixel(20, 15).r, 1);  // outside the shape: untouched
}

TEST(RecordingCanvas, RecordsBoundsAfterTransformsAndLayerOpacity) {
    RecordingCanvas canvas(Appearance::dark);
    canvas.save();
    canvas.translate(10, 5);
    canvas.scale(2, 2);
    canvas.beginLayer(0.5);
    canvas.fill(Path::rect(Rect(1, 1, 4, 3)), Color::primary());
    canvas.endLayer();
    canvas.restore();
    canvas.stroke(Path::rect(Rect(0, 0, 1, 1)), Color::black(), 2);
    ASSERT_EQ(canvas.items().size(), 2u);
    EXPECT_EQ(canvas.items()[0].bounds, Rect(12, 7, 8, 6));
    EXPECT_EQ(canvas.items()[0].opacity, 0.5);
    EXPECT_EQ(canvas.items()[0].color, (Rgba{1, 1, 1, 0.85}));
    EXPECT_EQ(canvas.items()[1].bounds, Rect(0, 0, 1, 1));
    EXPECT_EQ(canvas.displayList()[1]["op"], "stroke");
}

}  // namespace
}  // namespace sivo
