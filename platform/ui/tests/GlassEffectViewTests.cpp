#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/base/MainLoop.h"
#include "platform/graphics/CairoCanvas.h"
#include "platform/ui/ViewKit.h"

namespace sivo::ui {
namespace {

// A sheared card of glass with its shadow kept inside lands as the same glass cut
// by a mask of its own shape: the same inside, nothing outside, and within a few
// levels on the outline's part-covered pixels (cut by one edge, not two).
TEST(GlassEffectView, AShadowKeptInsideLandsAsTheGlassCutByItsOwnShape) {
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    for (const double scale : {1.0, 2.0})
        for (const Appearance look : {Appearance::light, Appearance::dark}) {
            SCOPED_TRACE(::testing::Message() << "scale " << scale << (look == Appearance::dark ? " dark" : ""));
            // 0: the glass cut by a mask, 1: its shadow kept inside, 2: its shape alone
            // over a clear canvas (where it lies).
            auto draw = [&](int kind) {
                auto glass = std::make_shared<GlassEffectView>();
                glass->setCornerRadius(15);
                glass->setTintColor(Color::srgb(0.76, 0.89, 1, 0.6));
                glass->setShadowInside(kind == 1);
                ViewPtr card = kind == 0   ? mask(glass, ShapeSpec::rounded(15), {})
                               : kind == 1 ? ViewPtr(glass)
                                           : shape(ShapeSpec::rounded(15), Color::black());
                card = transformEffect(frame(card, FrameSpec::fixed(120, 74)), Transform{1, 0.36, 0, 1, 0, -22});
                HostingView host;
                host.setRootView(frame(card, FrameSpec::fixed(200, 140)));
                host.setFrameSize({200, 140});
                auto canvas = std::make_unique<CairoCanvas>(Size{200, 140}, scale, look);
                if (kind < 2)
                    for (int x = 0; x < 200; x += 9)
                        canvas->fill(Path::rect(Rect(x, 0, 4, 140)), Color::srgb(0.1, 0.3, 0.8));
                host.draw(*canvas);
                return canvas;
            };
            const auto masked = draw(0), inside = draw(1), coverage = draw(2);
            double within = 0, edge = 0, outside = 0;
            for (int y = 0; y < masked->pixelHeight(); ++y)
                for (int x = 0; x < masked->pixelWidth(); ++x) {
                    const Rgba p = masked->pixel(x, y), q = inside->pixel(x, y);
                    const double d = std::max(
                        {std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b), std::abs(p.a - q.a)});
                    const double a = coverage->pixel(x, y).a;
                    double& worst = a >= 1 ? within : a > 0 ? edge : outside;
                    worst = std::max(worst, d);
                }
            EXPECT_LE(within, 2 / 255.0);
            EXPECT_EQ(outside, 0);
            EXPECT_LE(edge, 4 / 255.0);
        }
}

// An outline stroked in one pass with the light edge lands as a border stroked over
// the glass afterwards, within a few levels on the ring's part-covered pixels.
TEST(GlassEffectView, AnOutlineLandsAsABorderStrokedOverTheGlass) {
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    const Color border = Color::primary().opacity(0.1);
    for (const double scale : {1.0, 2.0})
        for (const Appearance look : {Appearance::light, Appearance::dark}) {
            SCOPED_TRACE(::testing::Message() << "scale " << scale << (look == Appearance::dark ? " dark" : ""));
            // 0: the glass alone, 1: a border stroked over it, 2: its outline.
            auto draw = [&](int kind) {
                auto glass = std::make_shared<GlassEffectView>();
                glass->setCornerRadius(15);
                if (kind == 2) glass->setOutline(border);
                ViewPtr card = glass;
                if (kind == 1)
                    card = overlay(card, canvas([&](Canvas& c, Size size) {
                                       c.stroke(Path::roundedRect(Rect(0.5, 0.5, size.width - 1, size.height - 1), 14.5),
                                                border, 1);
                                   }));
                card = transformEffect(frame(card, FrameSpec::fixed(120, 74)), Transform{1.05, 0.36, 0, 1.05, 0, -22});
                HostingView host;
                host.setRootView(frame(card, FrameSpec::fixed(200, 140)));
                host.setFrameSize({200, 140});
                auto canvas = std::make_unique<CairoCanvas>(Size{200, 140}, scale, look);
                for (int x = 0; x < 200; x += 9)
                    canvas->fill(Path::rect(Rect(x, 0, 4, 140)), Color::srgb(0.1, 0.3, 0.8));
                host.draw(*canvas);
                return canvas;
            };
            const auto alone = draw(0), stroked = draw(1), outlined = draw(2);
            // Premultiplied, as the pixels join what lies under them (half the backdrop is
            // clear, as in a layer).
            double apart = 0, shown = 0;
            for (int y = 0; y < alone->pixelHeight(); ++y)
                for (int x = 0; x < alone->pixelWidth(); ++x) {
                    const Rgba p = stroked->pixel(x, y), q = outlined->pixel(x, y), o = alone->pixel(x, y);
                    apart = std::max({apart, std::abs(p.r * p.a - q.r * q.a), std::abs(p.g * p.a - q.g * q.a),
                                      std::abs(p.b * p.a - q.b * q.a), std::abs(p.a - q.a)});
                    shown = std::max({shown, std::abs(o.r * o.a - q.r * q.a), std::abs(o.a - q.a)});
                }
            EXPECT_LE(apart, 4.5 / 255);
            EXPECT_GE(shown, 10 / 255.0) << "the outline shows";
        }
}

}  // namespace
}  // namespace sivo::ui
