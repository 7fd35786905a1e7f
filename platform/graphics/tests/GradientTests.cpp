#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>

#include "platform/graphics/CairoCanvas.h"
#include "platform/graphics/Oklab.h"
#include "platform/graphics/RecordingCanvas.h"
#include "platform/graphics/WideLanes.h"
#include "testing/graphics/CanvasDifference.h"

namespace sivo {
namespace {

const Color kRed = Color::srgb(1, 0, 0);
const Color kBlue = Color::srgb(0, 0, 1);

TEST(Gradient, StopsInterpolateAndHoldTheirEndColoursOutside) {
    const Gradient g = Gradient::linear({{0.2, kRed}, {0.6, kBlue}}, {0, 0}, {1, 0}).withOpacity(0.5);
    EXPECT_EQ(g.colorAt(0, Appearance::light), (Rgba{1, 0, 0, 0.5}));
    EXPECT_EQ(g.colorAt(1, Appearance::light), (Rgba{0, 0, 1, 0.5}));
    const Rgba mid = g.colorAt(0.4, Appearance::light);
    EXPECT_NEAR(mid.r, 0.5, 1e-9);
    EXPECT_NEAR(mid.b, 0.5, 1e-9);
    EXPECT_EQ(Gradient::evenStops({kRed, kBlue, kRed}).at(1).location, 0.5);
    EXPECT_EQ(Gradient::evenStops({kRed}).at(0).location, 0);
}

TEST(CairoCanvas, PaintsLinearRadialAndConicGradients) {
    // Linear: red on the left, blue on the right, padded beyond the axis.
    CairoCanvas linear({100, 10}, 1, Appearance::light);
    linear.fill(Path::rect(Rect(0, 0, 100, 10)), Gradient::linear({{0, kRed}, {1, kBlue}}, {20, 0}, {80, 0}));
    EXPECT_NEAR(linear.pixel(5, 5).r, 1, 0.01);
    EXPECT_NEAR(linear.pixel(95, 5).b, 1, 0.01);
    EXPECT_NEAR(linear.pixel(50, 5).r, 0.5, 0.03);

    // Radial: opaque at the centre, clear at the radius.
    CairoCanvas radial({40, 40}, 2, Appearance::light);
    radial.fill(Path::rect(Rect(0, 0, 40, 40)), Gradient::radial({{0, kRed}, {1, kRed.opacity(0)}}, {20, 20}, 0, 20));
    EXPECT_GT(radial.pixel(40, 40).a, 0.95);
    EXPECT_NEAR(radial.pixel(60, 40).a, 0.5, 0.05);
    EXPECT_LT(radial.pixel(79, 40).a, 0.05);

    // Conic starting at a quarter turn (straight down on screen), growing clockwise:
    // left of the centre is a quarter further on, above it half.
    const Gradient conic = Gradient::conic({{0, Color::white(1, 0)}, {1, Color::white(1, 1)}}, {20, 20}, M_PI / 2);
    CairoCanvas ring({40, 40}, 1, Appearance::light);
    ring.fill(Path::rect(Rect(0, 0, 40, 40)), conic);
    EXPECT_NEAR(ring.pixel(19, 38).a, 0, 0.03);  // just past the start
    EXPECT_GT(ring.pixel(20, 38).a, 0.97);       // just before it
    EXPECT_NEAR(ring.pixel(2, 20).a, 0.25, 0.03);
    EXPECT_NEAR(ring.pixel(20, 2).a, 0.5, 0.03);
    EXPECT_NEAR(ring.pixel(38, 20).a, 0.75, 0.03);

    // A stroke takes the same ramp only along the line.
    CairoCanvas stroked({40, 40}, 2, Appearance::light);
    stroked.stroke(Path::ellipse(Rect(5, 5, 30, 30)), conic, 2);
    EXPECT_NEAR(stroked.pixel(40, 10).a, 0.5, 0.05);
    EXPECT_EQ(stroked.pixel(40, 40).a, 0);
}

// Where the processor has AVX2 a linear ramp is painted four pixels at a time:
// every pixel comes out as from the one-pixel loop, along any axis, at fractional
// places, under a skew and a stretch, at every scale, and where the axis ends inside
// the shape (the ramp's ends held). Inside a layer both go through cairo's clip, so
// only the ramp's loops differ.
TEST(CairoCanvas, LinearGradientsInWideLanesPaintEveryPixelAsTheNarrowLoop) {
    allowWideLanes(true);
    if (!wideLanes()) GTEST_SKIP() << "no AVX2 here";
    struct Case {
        const char* what;
        Point from, to;
        Transform transform;
    };
    const Transform upright{1, 0, 0, 1, 0.37, 0.81};
    const Case cases[] = {{"down", {60, 10}, {60, 110}, upright},
                          {"across, ending inside", {30, 0}, {90, 0}, upright},
                          {"diagonal, reversed", {150, 120}, {10, 5}, upright},
                          {"skewed", {10, 10}, {140, 90}, Transform{1, 0.2, -0.3, 1, 20.25, 3.5}},
                          {"stretched", {0, 60}, {160, 20}, Transform{1.7, 0, 0, 0.6, -4.6, 9.1}}};
    const GradientStop stops[] = {
        {0, Color::srgb(0.1, 0.5, 0.9, 0.8)}, {0.4, Color::srgb(0.9, 0.2, 0.1)}, {1, Color::srgb(0.2, 0.9, 0.3, 0.5)}};
    for (const double scale : {1.0, 1.5, 2.0})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(scale) + "x, " + c.what);
            auto paint = [&](bool wide) {
                allowWideLanes(wide);
                auto canvas = std::make_unique<CairoCanvas>(Size{170, 130}, scale, Appearance::light);
                canvas->concat(c.transform);
                canvas->beginLayer(1);
                canvas->fill(Path::roundedRect(Rect(7.3, 4.6, 141.5, 113.2), 9),
                             Gradient::linear({std::begin(stops), std::end(stops)}, c.from, c.to));
                canvas->endLayer();
                allowWideLanes(true);
                return canvas;
            };
            const auto narrow = paint(false), wide = paint(true);
            EXPECT_EQ(testing::largestDifference(*narrow, *wide), 0);
        }
}

TEST(CairoCanvas, ScreenLayersLightenAndBlurredLayersSpread) {
    // Screen: 1 − (1 − a)(1 − b) per channel, never darker than either.
    CairoCanvas canvas({20, 10}, 1, Appearance::light);
    canvas.fill(Path::rect(Rect(0, 0, 20, 10)), Color::srgb(0.5, 0.2, 0));
    canvas.beginLayer(LayerStyle{1, BlendMode::screen, 0});
    canvas.fill(Path::rect(Rect(0, 0, 10, 10)), Color::srgb(0.5, 0, 0.4));
    canvas.endLayer();
    const Rgba screened = canvas.pixel(5, 5);
    EXPECT_NEAR(screened.r, 0.75, 0.01);
    EXPECT_NEAR(screened.g, 0.2, 0.01);
    EXPECT_NEAR(screened.b, 0.4, 0.01);
    EXPECT_NEAR(canvas.pixel(15, 5).r, 0.5, 0.01);

    // A blurred layer: the square's edge softens both ways; the layer's opacity
    // still applies once.
    CairoCanvas blurred({60, 60}, 2, Appearance::light);
    blurred.beginLayer(LayerStyle{0.5, BlendMode::normal, 4});
    blurred.fill(Path::rect(Rect(20, 20, 20, 20)), Color::black());
    blurred.endLayer();
    EXPECT_NEAR(blurred.pixel(60, 60).a, 0.5, 0.02);
    const double inside = blurred.pixel(42, 60).a, outside = blurred.pixel(38, 60).a;
    EXPECT_GT(outside, 0.02);
    EXPECT_LT(inside, 0.48);
    EXPECT_EQ(blurred.pixel(2, 2).a, 0);
}

TEST(CairoCanvas, LayersAreClippedOnceAndSoftOnesMayDrawAtALowerResolution) {
    // A blurred square inside a clip: the blur spreads inside the clip, nothing
    // shows outside it.
    auto draw = [](double resolution) {
        auto canvas = std::make_unique<CairoCanvas>(Size{60, 40}, 2, Appearance::light);
        canvas->clip(Path::rect(Rect(0, 0, 30, 40)));
        canvas->beginLayer(LayerStyle{1, BlendMode::normal, 4, resolution});
        canvas->fill(Path::rect(Rect(10, 10, 40, 20)), Color::srgb(0.2, 0.4, 0.9));
        canvas->endLayer();
        return canvas;
    };
    const auto full = draw(0), half = draw(1);
    for (const auto* canvas : {full.get(), half.get()}) {
        EXPECT_GT(canvas->pixel(40, 40).a, 0.95);  // inside the square and the clip
        EXPECT_GT(canvas->pixel(40, 16).a, 0.05);  // the blur spreads past the square's edge
        EXPECT_EQ(canvas->pixel(64, 40).a, 0);     // but never past the clip
    }
    // At one pixel per point the soft picture is nearly the same.
    for (int x = 0; x < 60; x += 3) {
        for (int y = 0; y < 80; y += 3) {
            EXPECT_NEAR(full->pixel(x, y).a, half->pixel(x, y).a, 0.12) << x << "," << y;
        }
    }
}

TEST(RecordingCanvas, ListsStyledLayersAndGradientsInCanvasCoordinates) {
    RecordingCanvas canvas(Appearance::light);
    canvas.translate(10, 0);
    canvas.beginLayer(0.5);  // a plain layer: folded into opacities
    canvas.beginLayer(LayerStyle{1, BlendMode::screen, 14});
    canvas.fill(Path::rect(Rect(0, 0, 4, 4)),
                Gradient::radial({{0, kRed}, {1, kRed.opacity(0)}}, {2, 2}, 0, 2).withOpacity(0.6));
    canvas.endLayer();
    canvas.stroke(Path::rect(Rect(0, 0, 4, 4)), Gradient::conic({{0, kBlue}}, {2, 2}, 1), 2);
    canvas.endLayer();
    const auto list = canvas.displayList();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["op"], "layer");
    EXPECT_EQ(list[0]["blend"], "screen");
    EXPECT_EQ(list[0]["radius"], 14);
    EXPECT_EQ(list[1]["gradient"]["kind"], "radial");
    EXPECT_EQ(list[1]["gradient"]["center"], (nlohmann::json{12, 2}));
    EXPECT_EQ(list[1]["gradient"]["stops"][1], (nlohmann::json{1, 1, 0, 0, 0}));
    EXPECT_EQ(list[1]["opacity"], 0.3);
    EXPECT_EQ(list[1]["layerBlur"], 14);
    EXPECT_EQ(list[1]["blend"], "screen");
    EXPECT_FALSE(list[1].contains("color"));
    EXPECT_EQ(list[2]["gradient"]["kind"], "conic");
    EXPECT_EQ(list[2]["gradient"]["angle"], 1);
    EXPECT_FALSE(list[2].contains("blend"));
}

TEST(Oklab, MixesPerceptuallyAndKeepsTheEnds) {
    const Rgba violet{0.58, 0.2, 0.95, 1}, gold{0.93, 0.72, 0.35, 1};
    const Rgba start = mixPerceptual(violet, gold, 0), end = mixPerceptual(violet, gold, 1);
    EXPECT_NEAR(start.r, violet.r, 1e-6);
    EXPECT_NEAR(start.b, violet.b, 1e-6);
    EXPECT_NEAR(end.g, gold.g, 1e-6);
    // Halfway is halfway in lightness, not in sRGB: black and white meet at a
    // mid grey well above sRGB's linear average of the stored numbers' light.
    const Rgba grey = mixPerceptual(Rgba{0, 0, 0, 1}, Rgba{1, 1, 1, 0}, 0.5);
    EXPECT_NEAR(Oklab::fromRgba(grey).L, 0.5, 1e-6);
    EXPECT_NEAR(grey.r, grey.b, 1e-6);
    EXPECT_NEAR(grey.a, 0.5, 1e-9);
    // Known value: pure sRGB white is L = 1, a = b = 0.
    const Oklab white = Oklab::fromRgba({1, 1, 1, 1});
    EXPECT_NEAR(white.L, 1, 1e-4);
    EXPECT_NEAR(white.a, 0, 1e-4);
    // Dynamic colours mix per appearance.
    const Color mixed = mixPerceptual(Color::dynamic({0, 0, 0, 1}, {1, 1, 1, 1}), Color::srgb(1, 1, 1), 1);
    EXPECT_NEAR(mixed.resolve(Appearance::light).r, 1, 1e-6);
    EXPECT_NEAR(mixed.resolve(Appearance::dark).r, 1, 1e-6);
}

}  // namespace
}  // namespace sivo
