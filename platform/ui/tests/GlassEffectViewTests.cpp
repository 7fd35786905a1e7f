#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "platform/base/MainLoop.h"
#include "platform/graphics/CairoCanvas.h"
#include "platform/ui/ViewKit.h"

namespace sivo::ui {
namespace {

// `check` at both scales and in both appearances.
void atEveryScaleAndLook(const std::function<void(double, Appearance)>& check) {
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    for (const double scale : {1.0, 2.0})
        for (const Appearance look : {Appearance::light, Appearance::dark}) {
            SCOPED_TRACE(::testing::Message() << "scale " << scale << (look == Appearance::dark ? " dark" : ""));
            check(scale, look);
        }
}

// A card of 120 × 74 points, sheared as a deck's card is, in a window of 200 × 140
// over blue stripes (the rest clear, as in a layer), or over nothing when `bare`.
std::unique_ptr<CairoCanvas> drawn(ViewPtr card, const Transform& shear, double scale, Appearance look,
                                   bool bare = false) {
    HostingView host;
    host.setRootView(frame(transformEffect(frame(card, FrameSpec::fixed(120, 74)), shear), FrameSpec::fixed(200, 140)));
    host.setFrameSize({200, 140});
    auto canvas = std::make_unique<CairoCanvas>(Size{200, 140}, scale, look);
    if (!bare)
        for (int x = 0; x < 200; x += 9) canvas->fill(Path::rect(Rect(x, 0, 4, 140)), Color::srgb(0.1, 0.3, 0.8));
    host.draw(*canvas);
    return canvas;
}

// The largest difference of a premultiplied channel between two pixels.
double apart(const Rgba& p, const Rgba& q) {
    return std::max({std::abs(p.r * p.a - q.r * q.a), std::abs(p.g * p.a - q.g * q.a),
                     std::abs(p.b * p.a - q.b * q.a), std::abs(p.a - q.a)});
}

std::shared_ptr<GlassEffectView> cardGlass() {
    auto glass = std::make_shared<GlassEffectView>();
    glass->setCornerRadius(15);
    glass->setTintColor(Color::srgb(0.76, 0.89, 1, 0.6));
    return glass;
}

// A sheared card of glass with its shadow kept inside lands as the same glass cut
// by a mask of its own shape: the same inside, nothing outside, and within a few
// levels on the outline's part-covered pixels (cut by one edge, not two).
TEST(GlassEffectView, AShadowKeptInsideLandsAsTheGlassCutByItsOwnShape) {
    const Transform shear{1, 0.36, 0, 1, 0, -22};
    atEveryScaleAndLook([&](double scale, Appearance look) {
        const auto masked = drawn(mask(cardGlass(), ShapeSpec::rounded(15), {}), shear, scale, look);
        auto glass = cardGlass();
        glass->setShadowInside(true);
        const auto inside = drawn(glass, shear, scale, look);
        // Where the glass lies: its shape alone over a clear canvas.
        const auto coverage = drawn(shape(ShapeSpec::rounded(15), Color::black()), shear, scale, look, true);
        double within = 0, edge = 0, outside = 0;
        for (int y = 0; y < masked->pixelHeight(); ++y)
            for (int x = 0; x < masked->pixelWidth(); ++x) {
                const double a = coverage->pixel(x, y).a;
                double& worst = a >= 1 ? within : a > 0 ? edge : outside;
                worst = std::max(worst, apart(masked->pixel(x, y), inside->pixel(x, y)));
            }
        EXPECT_LE(within, 2.5 / 255);
        EXPECT_EQ(outside, 0);
        EXPECT_LE(edge, 4 / 255.0);
    });
}

// An outline stroked in one pass with the light edge lands as a border stroked over
// the glass afterwards, within a few levels on the ring's part-covered pixels.
TEST(GlassEffectView, AnOutlineLandsAsABorderStrokedOverTheGlass) {
    const Transform shear{1.05, 0.36, 0, 1.05, 0, -22};
    const Color border = Color::primary().opacity(0.1);
    atEveryScaleAndLook([&](double scale, Appearance look) {
        const auto alone = drawn(cardGlass(), shear, scale, look);
        const auto stroked = drawn(overlay(cardGlass(), canvas([&](Canvas& c, Size size) {
                                               c.stroke(Path::roundedRect(
                                                            Rect(0.5, 0.5, size.width - 1, size.height - 1), 14.5),
                                                        border, 1);
                                           })),
                                   shear, scale, look);
        auto glass = cardGlass();
        glass->setOutline(border);
        const auto outlined = drawn(glass, shear, scale, look);
        double differs = 0, shown = 0;
        for (int y = 0; y < alone->pixelHeight(); ++y)
            for (int x = 0; x < alone->pixelWidth(); ++x) {
                differs = std::max(differs, apart(stroked->pixel(x, y), outlined->pixel(x, y)));
                shown = std::max(shown, apart(alone->pixel(x, y), outlined->pixel(x, y)));
            }
        EXPECT_LE(differs, 4.5 / 255);
        EXPECT_GE(shown, 10 / 255.0) << "the outline shows";
    });
}

}  // namespace
}  // namespace sivo::ui
