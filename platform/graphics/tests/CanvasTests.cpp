#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics/BoxBlur.h"
#include "platform/graphics/CairoCanvas.h"
#include "platform/graphics/DrawingCache.h"
#include "platform/graphics/RecordingCanvas.h"
#include "platform/graphics/ShadowMask.h"
#include "platform/graphics/WideLanes.h"
#include "testing/doubles/TempFolder.h"
#include "testing/graphics/CanvasDifference.h"
#include "testing/graphics/DrawnAnew.h"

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

// At 2× the shadow and the frosted backdrop are blurred at 1× and stretched back,
// and a wide backdrop at half of the device's resolution or less: they stay
// within a few levels (of 255) of the same blur done on every pixel.
TEST(CairoCanvas, AtTwiceTheScaleShadowsAndBackdropsLookAsBlurredAtFullResolution) {
    const Path shape = Path::roundedRect(Rect(20, 15, 40, 30), 8);
    auto largestDifference = [](cairo_surface_t* a, cairo_surface_t* b, int channels, int channel) {
        cairo_surface_flush(a);
        cairo_surface_flush(b);
        int largest = 0;
        for (int y = 0; y < cairo_image_surface_get_height(a); ++y)
            for (int x = 0; x < cairo_image_surface_get_width(a); ++x) {
                const int p = cairo_image_surface_get_data(a)[y * cairo_image_surface_get_stride(a) + x * channels + channel];
                const int q = cairo_image_surface_get_data(b)[y * cairo_image_surface_get_stride(b) + x * channels + channel];
                largest = std::max(largest, std::abs(p - q));
            }
        return largest;
    };
    struct Case {
        int scale;
        double shadow, backdrop;
    };
    // 2×: the shadow at 1×, the backdrop at a quarter; 1×: the shadow on every
    // pixel, the backdrop at half; 2×: a wide shadow still at 1× (its shape's edge),
    // a narrow backdrop at 1×; 1×: a backdrop of 10 at half.
    for (const Case c : {Case{2, 10, 16}, Case{1, 16, 16}, Case{2, 16, 6}, Case{1, 6, 10}}) {
        SCOPED_TRACE(::testing::Message() << c.scale << "x " << c.shadow << " " << c.backdrop);
        const int k = c.scale;
        auto traced = [&](cairo_t* cr) {
            cairo_scale(cr, k, k);
            cairo_new_sub_path(cr);
            cairo_arc(cr, 60 - 8, 15 + 8, 8, -M_PI / 2, 0);
            cairo_arc(cr, 60 - 8, 45 - 8, 8, 0, M_PI / 2);
            cairo_arc(cr, 20 + 8, 45 - 8, 8, M_PI / 2, M_PI);
            cairo_arc(cr, 20 + 8, 15 + 8, 8, M_PI, 3 * M_PI / 2);
            cairo_close_path(cr);
        };

        // The shadow: opaque black, so its alpha is the blurred shape.
        CairoCanvas shadow({80, 60}, k, Appearance::light);
        shadow.drawShadow(shape, Color::black(), c.shadow, {0, 0});
        cairo_surface_t* exact = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 80 * k, 60 * k);
        cairo_t* cr = cairo_create(exact);
        traced(cr);
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_detail::blurSurface(exact, c.shadow * k);
        EXPECT_LE(largestDifference(shadow.surface(), exact, 4, 3), 8);

        // The backdrop: sharp black and white stripes under the shape, frosted inside it.
        CairoCanvas frosted({80, 60}, k, Appearance::light);
        for (int x = 0; x < 80; x += 6) frosted.fill(Path::rect(Rect(x, 0, 3, 60)), Color::black());
        cairo_surface_t* stripes = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 80 * k, 60 * k);
        cr = cairo_create(stripes);
        cairo_set_source_surface(cr, frosted.surface(), 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_detail::blurSurface(stripes, c.backdrop * k);
        cairo_surface_t* exactFrost = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 80 * k, 60 * k);
        cr = cairo_create(exactFrost);
        cairo_set_source_surface(cr, frosted.surface(), 0, 0);
        cairo_paint(cr);
        traced(cr);
        cairo_identity_matrix(cr);
        cairo_clip(cr);
        cairo_set_source_surface(cr, stripes, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        frosted.blurBackdrop(shape, c.backdrop);
        for (int channel = 0; channel < 4; ++channel)
            EXPECT_LE(largestDifference(frosted.surface(), exactFrost, 4, channel), 8);
        EXPECT_GT(frosted.pixel(40 * k, 30 * k).a, 0.3) << "mixed inside";
        EXPECT_LT(frosted.pixel(40 * k, 30 * k).a, 0.7);

        cairo_surface_destroy(exact);
        cairo_surface_destroy(stripes);
        cairo_surface_destroy(exactFrost);
    }
}

// The largest difference of a byte between two canvases' pixels, in levels of 255.
int largestLevels(const CairoCanvas& a, const CairoCanvas& b) {
    cairo_surface_flush(a.surface());
    cairo_surface_flush(b.surface());
    const int stride = cairo_image_surface_get_stride(a.surface());
    const unsigned char* p = cairo_image_surface_get_data(a.surface());
    const unsigned char* q = cairo_image_surface_get_data(b.surface());
    int largest = 0;
    for (int i = 0; i < stride * a.pixelHeight(); ++i) largest = std::max(largest, std::abs(p[i] - q[i]));
    return largest;
}

// A shadow drawn with masks made at their exact place, whatever the test's end.
struct ExactShadows {
    ExactShadows() { cairo_detail::setShadowMasksExact(true); }
    ~ExactShadows() { cairo_detail::setShadowMasksExact(false); }
};

// A shadow of `shape` under `transform`, itself moved by `at` (user units).
std::unique_ptr<CairoCanvas> shadowed(int scale, const Transform& transform, const Path& shape, const Color& color,
                                      double radius, Vector offset, Vector at, bool exact = false) {
    auto canvas = std::make_unique<CairoCanvas>(Size{90, 70}, scale, Appearance::light);
    canvas->concat(Transform::translation(at.dx, at.dy).concat(transform));
    std::optional<ExactShadows> exactly;
    if (exact) exactly.emplace();
    canvas->drawShadow(shape, color, radius, offset);
    return canvas;
}

// A moving shadow lands at a new place within the pixel every frame; masks kept
// from other places within a fraction of a pixel land within 2/255 of the shadow
// made at the exact place, at both scales, for soft and tight blurs, light and
// dark colours and a sheared card, on either side of the pixel grid.
TEST(CairoCanvas, KeptShadowMasksLandWithinTwoLevelsOfTheExactPlace) {
    const Path card = Path::roundedRect(Rect(0, 0, 50, 32), 10);
    const Transform sheared = Transform::translation(25, 16)
                                  .concat(Transform{1, std::tan(20 * M_PI / 180), 0, 1, 0, 0})
                                  .concat(Transform::translation(-25, -16));
    struct Case {
        const char* name;
        Transform transform;
        Path shape;
        double alpha, radius;
        Vector offset;
        bool kept;  // soft enough for a mask to serve several places
    };
    const Transform placed = Transform::translation(18, 12);
    const Case cases[] = {
        {"deck card at rest", placed.concat(sheared), card, 0.16, 6, {-1, 3}, true},
        {"focused deck card", placed.concat(sheared).concat(Transform::scaling(1.11, 1.11)), card, 0.3, 16, {-1, 7}, true},
        {"glass, dark", placed, card, 0.38, 10, {0, 3}, true},
        {"menu", placed, Path::roundedRect(Rect(0, 0, 44, 30), 6), 0.22, 12, {0, 4}, true},
        {"tight knob", placed, Path::capsule(Rect(0, 0, 30, 12)), 0.15, 1.5, {0, 0.5}, true},
        {"black, small blur", placed, Path::ellipse(Rect(0, 0, 30, 20)), 1, 4, {0.3, -0.7}, false},
        {"black, no blur", placed, Path::rect(Rect(0, 0, 30, 20)), 1, 0, {0, 0}, false},
    };
    // Places a few frames of a slide apart, up, down and across the grid.
    std::vector<Vector> places;
    for (int k = -24; k <= 24; ++k) places.push_back({k / 17.0, -k / 23.0});
    for (const int scale : {1, 2})
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << scale << "x " << c.name);
            cairo_detail::shadowMasks().clear();
            int largest = 0;
            for (const Vector at : places) {
                const Color color = Color::black(c.alpha);
                const auto kept = shadowed(scale, c.transform, c.shape, color, c.radius, c.offset, at);
                const auto exact = shadowed(scale, c.transform, c.shape, color, c.radius, c.offset, at, true);
                largest = std::max(largest, largestLevels(*kept, *exact));
            }
            EXPECT_LE(largest, 2);
            if (c.kept) {
                EXPECT_LE(cairo_detail::shadowMasks().use().entries, places.size() * 0.8) << "masks not served again";
            }
        }
}

// A large card's or ring's shadow mask is blurred with its straight middle cut out
// and filled in by copies: the same bytes as blurring it whole, for shapes with and
// without a straight middle, at both scales, between pixels.
TEST(CairoCanvas, AShadowMaskWithItsStraightMiddleCopiedIsTheBlurredWhole) {
    ExactShadows exactly;
    Path ring = Path::rect(Rect(0, 0, 200, 140));
    ring.moveTo({12.5, 10.25});  // wound the other way: a hole
    ring.lineTo({12.5, 129.75});
    ring.lineTo({187.25, 129.75});
    ring.lineTo({187.25, 10.25});
    ring.closeSubpath();
    Path wedge;  // its long sides slant: no straight middle
    wedge.moveTo({0, 0});
    wedge.lineTo({190, 6});
    wedge.lineTo({190, 130});
    wedge.lineTo({0, 120});
    wedge.closeSubpath();
    const Transform sheared{1, 0, 0.2, 1, 0, 0};
    struct Case {
        const char* name;
        Path shape;
        Transform transform;
    };
    const Case cases[] = {
        {"card", Path::roundedRect(Rect(3.3, 2.7, 180, 120), 14), Transform()},
        {"ring", ring, Transform()},
        {"rectangle between pixels", Path::rect(Rect(10.25, 5.5, 150.5, 90.75)), Transform()},
        {"tall card", Path::roundedRect(Rect(0.4, 0, 30, 200), 8), Transform()},
        {"ellipse", Path::ellipse(Rect(0, 0, 190, 120)), Transform()},
        {"wedge", wedge, Transform()},
        {"sheared card", Path::roundedRect(Rect(3.3, 2.7, 180, 120), 14), sheared},
    };
    for (const Case& c : cases)
        for (const double scale : {1.0, 2.0})
            for (const double radius : {4.0, 12.0, 30.0}) {
                SCOPED_TRACE(::testing::Message() << c.name << " at " << scale << "x blurred by " << radius);
                auto mask = [&](bool copied) {
                    cairo_detail::setShadowMaskMiddlesCopied(copied);
                    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
                    cairo_t* cr = cairo_create(target);
                    cairo_scale(cr, scale, scale);
                    cairo_translate(cr, 7.3, 4.6);
                    const Transform& t = c.transform;
                    cairo_matrix_t m{t.a, t.b, t.c, t.d, t.tx, t.ty};
                    cairo_transform(cr, &m);
                    const cairo_detail::ShadowMask shadow(cr, c.shape, radius, {1.5, 6}, 0.4);
                    cairo_surface_t* made = shadow.surface();
                    cairo_destroy(cr);
                    cairo_surface_destroy(target);
                    cairo_detail::setShadowMaskMiddlesCopied(true);
                    const int w = cairo_image_surface_get_width(made), h = cairo_image_surface_get_height(made);
                    const int stride = cairo_image_surface_get_stride(made);
                    std::vector<unsigned char> bytes;
                    for (int y = 0; y < h; ++y) {
                        const unsigned char* row = cairo_image_surface_get_data(made) + std::ptrdiff_t(y) * stride;
                        bytes.insert(bytes.end(), row, row + w);
                    }
                    cairo_surface_destroy(made);
                    return std::pair{w, bytes};
                };
                const auto whole = mask(false), copied = mask(true);
                EXPECT_EQ(whole.first, copied.first);
                EXPECT_TRUE(whole.second == copied.second);
            }
}

// A kept mask is served only to the same shape under the same blur: another shape,
// size, corner, turn or scale of it, another radius or another colour draws as its
// own exact shadow, never as the one drawn before at the same place.
TEST(CairoCanvas, AShadowOfAnotherShapeBlurOrColourIsNotServedAKeptMask) {
    const Path card = Path::roundedRect(Rect(0, 0, 50, 32), 10);
    const Transform placed = Transform::translation(18.3, 12.6);
    struct Case {
        const char* name;
        Transform transform;
        Path shape;
        Color color;
        double radius;
    };
    const Case first{"first", placed, card, Color::black(0.3), 8};
    const Case cases[] = {
        {"wider", placed, Path::roundedRect(Rect(0, 0, 54, 32), 10), Color::black(0.3), 8},
        {"rounder", placed, Path::roundedRect(Rect(0, 0, 50, 32), 16), Color::black(0.3), 8},
        {"an ellipse", placed, Path::ellipse(Rect(0, 0, 50, 32)), Color::black(0.3), 8},
        {"turned", placed.concat(Transform::rotation(0.3, {25, 16})), card, Color::black(0.3), 8},
        {"larger", placed.concat(Transform::scaling(1.1, 1.1)), card, Color::black(0.3), 8},
        {"softer", placed, card, Color::black(0.3), 12},
        {"sharper", placed, card, Color::black(0.3), 4},
        {"darker", placed, card, Color::black(0.6), 8},
        {"blue", placed, card, Color::srgb(0.1, 0.3, 0.9, 0.3), 8},
    };
    for (const int scale : {1, 2})
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << scale << "x " << c.name);
            cairo_detail::shadowMasks().clear();
            const auto before = shadowed(scale, first.transform, first.shape, first.color, first.radius, {0, 3}, {});
            const auto kept = shadowed(scale, c.transform, c.shape, c.color, c.radius, {0, 3}, {});
            const auto exact = shadowed(scale, c.transform, c.shape, c.color, c.radius, {0, 3}, {}, true);
            EXPECT_GT(largestLevels(*before, *exact), 4) << "alike to begin with";
            EXPECT_LE(largestLevels(*kept, *exact), 2);
        }
}

// Where the clip is whole-pixel rectangles, a shadow is laid eight pixels at a time
// by our own loop, a glass's shadow on its inside and its frosted backdrop through
// the coverage of its shape, a layer at its opacity (over, or screened) and a kept
// drawing: every byte as pixman lays them under cairo's clip, over any pixels, inside
// a layer and at the surface's edges.
TEST(CairoCanvas, ShadowsBackdropsAndLayersLaidInWideLanesLandAsPixmanLaysThem) {
    allowWideLanes(true);
    if (!wideLanes()) GTEST_SKIP() << "no AVX2 here";
    struct Case {
        const char* name;
        std::function<void(Canvas&)> clip;
        bool inLayer;
    };
    const Case cases[] = {
        {"unclipped", [](Canvas&) {}, false},
        {"one rectangle", [](Canvas& c) { c.clip(Path::rect(Rect(3, 5, 61, 40))); }, false},
        // Odd device pixels at 2x (half pixels at 1x).
        {"a rectangle off the even pixels", [](Canvas& c) { c.clip(Path::rect(Rect(3.5, 5.5, 61, 40))); }, false},
        {"two rectangles",
         [](Canvas& c) {
             Path both = Path::rect(Rect(0, 0, 30, 20));
             both.append(Path::rect(Rect(40, 30, 50, 30)));
             c.clip(both);
         },
         false},
        {"a rounded clip", [](Canvas& c) { c.clip(Path::roundedRect(Rect(6, 4, 70, 50), 12)); }, false},
        {"inside a layer", [](Canvas& c) { c.clip(Path::rect(Rect(10, 8, 70, 50))); }, true},
    };
    const Color colours[] = {Color::black(0.16), Color::srgb(0.2, 0.4, 1, 0.55), Color::srgb(1, 1, 1),
                             Color::black(0.999)};
    for (const double scale : {1.0, 2.0})
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << scale << "x " << c.name);
            auto draw = [&](bool wide) {
                allowWideLanes(wide);
                auto canvas = std::make_unique<CairoCanvas>(Size{96, 72}, scale, Appearance::light);
                // Pixels of every kind under the shadows: clear, translucent and opaque.
                canvas->fill(Path::ellipse(Rect(20, 10, 60, 50)), Color::srgb(0.9, 0.6, 0.1, 0.7));
                canvas->fill(Path::rect(Rect(50, 0, 46, 30)), Color::srgb(0.1, 0.8, 0.3));
                canvas->save();
                c.clip(*canvas);
                if (c.inLayer) canvas->beginLayer(0.8);
                double x = -12.3;
                for (const Color& colour : colours) {
                    // The first runs off the surface's left and top.
                    canvas->drawShadow(Path::roundedRect(Rect(x, x / 2, 40, 26), 9), colour, 6 + 4 * (x > 0), {-1, 3});
                    x += 19.7;
                }
                // Sheared glass as a moving card draws it: its shadow inside it, then
                // its frost, clear and tinted; the second runs off the bottom right.
                canvas->save();
                canvas->concat(Transform{1, 0, -0.12, 1, 8.3, 4.6});
                for (const Rect& r : {Rect(14.2, 9.7, 48, 33), Rect(58.6, 40.3, 40, 36)}) {
                    const Path glass = Path::roundedRect(r, 11);
                    canvas->drawShadowWithin(glass, glass, Color::black(0.38), 10, {0, 3});
                    canvas->tintedBackdrop(glass, r.minX() < 30 ? 16 : 6, {Color::srgb(0.98, 0.98, 0.99, 0.5)});
                }
                // Layers fading, one inside another, the last past the right edge.
                double left = 4.4;
                for (const double opacity : {1.0, 0.47, 0.002, 0.999}) {
                    canvas->beginLayer(opacity);
                    canvas->fill(Path::roundedRect(Rect(left, 28.3, 30, 21), 6), Color::srgb(0.3, 0.5, 0.9, 0.8));
                    canvas->beginLayer(0.6);
                    canvas->fill(Path::ellipse(Rect(left + 8, 33, 26, 14)), Color::srgb(0.9, 0.2, 0.4));
                    canvas->endLayer();
                    canvas->endLayer();
                    left += 23.1;
                }
                canvas->restore();
                // Screened layers over clear, translucent and opaque pixels, one
                // blurred, one past the top right.
                for (const double opacity : {1.0, 0.47}) {
                    const double left = opacity < 1 ? 62.2 : 18.6;
                    canvas->beginLayer(LayerStyle{opacity, BlendMode::screen, opacity < 1 ? 0.0 : 3.0});
                    canvas->fill(Path::roundedRect(Rect(left, -4.5, 38, 44), 8), Color::srgb(0.2, 0.7, 0.95, 0.6));
                    canvas->fill(Path::ellipse(Rect(left + 6, 6, 20, 20)), Color::srgb(0.95, 0.9, 0.3));
                    canvas->endLayer();
                }
                // Kept drawings laid down (opaque inside, a soft shadow, clear around),
                // the second past the bottom right.
                for (const Point at : {Point{7.3, 36.6}, Point{62.4, 50.2}}) {
                    canvas->save();
                    canvas->translate(at.x, at.y);
                    canvas->drawCached("wide-lanes-card", Rect(0, 0, 40, 30), [](Canvas& k) {
                        const Path card = Path::roundedRect(Rect(5, 4, 28, 18), 6);
                        k.drawShadow(card, Color::black(0.3), 4, {0, 2});
                        k.fill(card, Color::srgb(0.95, 0.9, 0.8));
                    });
                    canvas->restore();
                }
                // Layers drawn a point per pixel and stretched back by the nearest
                // filter, opaque and fading, across the clips' left edges, the second
                // past the bottom.
                for (const double opacity : {1.0, 0.47}) {
                    LayerStyle style;
                    style.opacity = opacity;
                    style.resolution = 1;
                    style.nearest = true;
                    const double top = opacity < 1 ? 52.3 : 2.1;
                    canvas->beginLayer(style);
                    canvas->fill(Path::rect(Rect(-1.5, top, 68, 24)), Color::srgb(0.7, 0.75, 0.9));
                    canvas->fill(Path::ellipse(Rect(2.7, top + 4, 30, 26)), Color::srgb(0.95, 0.4, 0.2, 0.45));
                    canvas->endLayer();
                }
                if (c.inLayer) canvas->endLayer();
                canvas->restore();
                allowWideLanes(true);
                return canvas;
            };
            const auto narrow = draw(false), wide = draw(true);
            EXPECT_EQ(testing::largestDifference(*narrow, *wide), 0);
        }
}

// A dot matrix (an LED strip's many round dots of one size, filled as one path) is
// laid from each dot's kept coverage: within a few levels of cairo filling the path,
// at any scale, under a clip of boxes, between pixels or of another shape (dots
// inside it, outside it, and across its edge, which cairo fills), inside a layer,
// where the strip runs off the surface, and under a clip that changed since the last
// fill. Dots that overlap are filled by cairo: their union is not their sum. (Cairo's
// own fill of a dot at 1x moves by up to 17 levels with the other dots in its rows.)
TEST(CairoCanvas, ADotMatrixLandsAsCairoFillsIt) {
    allowWideLanes(true);
    if (!wideLanes()) GTEST_SKIP() << "no AVX2 here";
    // Rows by columns of dots of `d` points, `pitch` apart, from `at`.
    const auto matrix = [](Point at, int rows, int columns, double d, double pitch) {
        Path dots;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                dots.append(Path::ellipse(Rect(at.x + c * pitch, at.y + r * pitch, d, d)));
        return dots;
    };
    struct Case {
        const char* name;
        std::function<void(Canvas&)> clip;
        bool inLayer;
    };
    const Rect box(6, 4, 70, 50);
    const Case cases[] = {
        {"unclipped", [](Canvas&) {}, false},
        {"whole pixels", [](Canvas& c) { c.clipAround(Rect(3.2, 5.7, 61, 40)); }, false},
        {"a rectangle between pixels", [](Canvas& c) { c.clip(Path::rect(Rect(3.3, 5.6, 61, 40))); }, false},
        {"a rounded clip", [&box](Canvas& c) { c.clip(Path::roundedRect(box, 14)); }, false},
        {"a rounded clip in a layer", [&box](Canvas& c) { c.clip(Path::roundedRect(box, 14)); }, true},
    };
    for (const double scale : {1.0, 2.0, 1.5})
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << scale << "x " << c.name);
            auto draw = [&](bool wide) {
                allowWideLanes(wide);
                auto canvas = std::make_unique<CairoCanvas>(Size{96, 72}, scale, Appearance::light);
                canvas->fill(Path::rect(Rect(0, 30, 96, 42)), Color::srgb(0.1, 0.3, 0.2));
                canvas->save();
                c.clip(*canvas);
                if (c.inLayer) canvas->beginLayer(0.8);
                // A strip's dots at a scrolled place across the clip's edges, translucent
                // and opaque, the second running off the surface's right and bottom.
                canvas->fill(matrix({-3.37, 2.81}, 7, 30, 1.7, 2.3), Color::white(0.62, 0.9));
                canvas->save();
                canvas->translate(41.13, 36.46);
                canvas->fill(matrix({0, 0}, 9, 24, 2.2, 2.6), Color::srgb(0.3, 0.95, 0.4));
                canvas->restore();
                // Within every clip, and beyond the one between pixels (hidden there).
                canvas->fill(matrix({20.31, 14.18}, 4, 10, 1.7, 2.3), Color::srgb(0.95, 0.3, 0.6, 0.8));
                Path apart = matrix({22.4, 24.7}, 3, 6, 1.9, 2.5);
                apart.append(matrix({70.2, 24.7}, 3, 4, 1.9, 2.5));
                canvas->fill(apart, Color::srgb(0.4, 0.6, 1));
                // Overlapping dots.
                canvas->fill(matrix({8.4, 40.2}, 3, 8, 3, 1.3), Color::srgb(0.9, 0.5, 0.2, 0.7));
                if (c.inLayer) canvas->endLayer();
                canvas->restore();
                // Two clips of one box: dots in a corner the rounded one holds and the
                // ellipse leaves out, and dots inside both.
                Path corner = matrix({12.3, 7.6}, 2, 2, 1.6, 2.1);
                corner.append(matrix({33.2, 24.4}, 3, 5, 1.6, 2.1));
                for (const Path& shape : {Path::roundedRect(box, 14), Path::ellipse(box)}) {
                    canvas->save();
                    canvas->clip(shape);
                    canvas->fill(corner, Color::srgb(1, 0.8, 0.2, 0.8));
                    canvas->restore();
                }
                allowWideLanes(true);
                return canvas;
            };
            const auto cairoFilled = draw(false), laid = draw(true);
            EXPECT_LE(largestLevels(*cairoFilled, *laid), 20);
        }
}

// Dots handed over by their centres land as the path of their circles filled: the
// same pixels at any scale, clipped or not, for one dot and for dots that overlap
// (both left to cairo).
TEST(CairoCanvas, DotsByTheirCentresLandAsTheirCirclesFilled) {
    allowWideLanes(true);
    const auto grid = [](Point at, int rows, int columns, double pitch) {
        std::vector<Point> centres;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) centres.push_back({at.x + c * pitch, at.y + r * pitch});
        return centres;
    };
    struct Case {
        const char* name;
        std::vector<Point> centres;
        double radius;
        bool clipped;
    };
    const Case cases[] = {
        {"a strip's dots", grid({3.37, 2.81}, 7, 30, 2.3), 0.85, false},
        {"under a rounded clip", grid({3.37, 2.81}, 7, 30, 2.3), 0.85, true},
        {"one dot", {{40.3, 30.7}}, 1.1, false},
        {"overlapping dots", grid({8.4, 40.2}, 3, 8, 1.3), 1.5, false},
        {"none", {}, 1, false},
    };
    for (const double scale : {1.0, 2.0})
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << scale << "x " << c.name);
            auto draw = [&](bool byCentres) {
                auto canvas = std::make_unique<CairoCanvas>(Size{96, 72}, scale, Appearance::light);
                canvas->fill(Path::rect(Rect(0, 30, 96, 42)), Color::srgb(0.1, 0.3, 0.2));
                if (c.clipped) canvas->clip(Path::roundedRect(Rect(6, 4, 70, 50), 14));
                const Color colour = Color::white(0.62, 0.9);
                if (byCentres) {
                    canvas->fillDots(c.centres, c.radius, colour);
                } else {
                    Path circles;
                    for (const Point& p : c.centres)
                        circles.append(Path::ellipse(Rect(p.x - c.radius, p.y - c.radius, 2 * c.radius, 2 * c.radius)));
                    canvas->fill(circles, colour);
                }
                return canvas;
            };
            EXPECT_EQ(largestLevels(*draw(false), *draw(true)), 0);
        }
}

// Pixel art kept on whole pixels: wherever it stands within a pixel, on the window,
// within a drawing kept at a quarter pixel or under a rounded clip that cuts it, it
// lands as the same art drawn anew from the whole pixel at or before its place,
// stays within the pixels it covers, and is kept once for all its places.
TEST(CairoCanvas, PixelArtKeptOnWholePixelsLandsAsDrawnFromItsPixel) {
    allowWideLanes(true);
    // A dithered sprite of cells a little over a pixel, its last ones past its frame.
    const double cell = 1.04;
    const Rect frame(0, 0, 30.2, 9.5);
    Path sprite;
    for (int i = 0; i * cell < frame.height(); ++i)
        for (int j = 0; j * cell < frame.width(); ++j)
            if ((i * 7 + j * 3) % 5 < 2) sprite.append(Path::rect(Rect(j * cell, i * cell, cell, cell)));
    const Rect bounds = sprite.bounds().unite(frame);
    const Color green = Color::srgb(0.55, 0.95, 0.75, 0.9);
    const std::vector<Vector> places = {{10, 12}, {10.13, 12.5}, {10.5, 12.87}, {10.87, 12.13}, {13.99, 15.01}};
    for (const double scale : {1.0, 2.0})
        for (const char* setting : {"on the window", "within a kept layer", "under a rounded clip"}) {
            SCOPED_TRACE(::testing::Message() << scale << "x " << setting);
            const bool inLayer = setting[0] == 'w', clipped = setting[0] == 'u';
            cairo_detail::clearDrawingCache();
            int madeForKept = 0, madeAnew = 0;
            for (const Vector at : places) {
                SCOPED_TRACE(::testing::Message() << at.dx << ", " << at.dy);
                auto draw = [&](Canvas& canvas, int& drawn) {
                    canvas.fill(Path::rect(Rect(0, 20, 64, 28)), Color::srgb(0.1, 0.2, 0.15));
                    auto art = [&](Canvas& c) {
                        c.save();
                        c.translate(at.dx, at.dy);
                        // Its top, left and a corner cut.
                        if (clipped) c.clip(Path::roundedRect(Rect(2.3, 1.6, 40, 20), 4));
                        c.drawCachedOnPixel("sprite", bounds, [&](Canvas& k) {
                            if (&k != &c) ++drawn;
                            k.fill(sprite, green);
                        });
                        c.restore();
                    };
                    if (inLayer)
                        canvas.drawCached("layer" + std::to_string(at.dx), Rect(0.3, 0.3, 60, 40), art);
                    else
                        art(canvas);
                };
                CairoCanvas kept({64, 48}, scale, Appearance::light), exact({64, 48}, scale, Appearance::light);
                draw(kept, madeForKept);
                testing::DrawnAnew anew(exact);
                draw(anew, madeAnew);
                EXPECT_LE(largestLevels(kept, exact), 1);
                // Nothing lands left of or above the pixel its corner stands in.
                const int left = int(std::floor(at.dx * scale)), top = int(std::floor(at.dy * scale));
                for (int y = 0; y < kept.pixelHeight(); ++y)
                    for (int x = 0; x < kept.pixelWidth(); ++x)
                        if ((x < left || y < top) && y < 20 * scale) {
                            ASSERT_EQ(kept.pixel(x, y).a, 0) << x << ", " << y;
                        }
            }
            EXPECT_EQ(madeForKept, 1);
        }
}

// A layer's gradient mask is laid from the gradient's ramp, as gradients are filled:
// within a level or two of pixman's own gradient, and the same pixels however a clip
// of rectangles cuts the layer.
TEST(CairoCanvas, AGradientMaskIsLaidFromItsRampAndAClipDoesNotMoveIt) {
    allowWideLanes(true);
    if (!wideLanes()) GTEST_SKIP() << "no AVX2 here";
    const Gradient fade = Gradient::linear({{0, Color::black(1)}, {0.46, Color::black(1)}, {0.96, Color::black(0)}},
                                           {6.2, 4.5}, {88.7, 66.1});
    // A layer away from the corner, and one cut in two.
    const Path inset = Path::rect(Rect(9.5, 6.5, 80, 60));
    Path halves = Path::rect(Rect(0, 0, 41.5, 72));
    halves.append(Path::rect(Rect(41.5, 0, 54.5, 72)));
    for (const double scale : {1.0, 2.0})
        for (const double opacity : {1.0, 0.6}) {
            SCOPED_TRACE(::testing::Message() << scale << "x at " << opacity);
            auto draw = [&](bool wide, const Path* clip) {
                allowWideLanes(wide);
                auto canvas = std::make_unique<CairoCanvas>(Size{96, 72}, scale, Appearance::light);
                canvas->fill(Path::rect(Rect(0, 0, 96, 40)), Color::srgb(0.1, 0.8, 0.3));
                canvas->fill(Path::ellipse(Rect(20, 10, 60, 50)), Color::srgb(0.9, 0.6, 0.1, 0.7));
                canvas->save();
                if (clip) canvas->clip(*clip);
                LayerStyle style;
                style.opacity = opacity;
                style.mask = fade;
                canvas->beginLayer(style);
                canvas->fill(Path::roundedRect(Rect(3.3, 2.7, 88, 64), 9), Color::srgb(0.2, 0.3, 0.9, 0.85));
                canvas->fill(Path::ellipse(Rect(30.4, 20.2, 36, 30)), Color::srgb(0.95, 0.95, 0.9));
                canvas->endLayer();
                canvas->restore();
                allowWideLanes(true);
                return canvas;
            };
            EXPECT_LE(testing::largestDifference(*draw(false, &inset), *draw(true, &inset)), 2.5 / 255);
            EXPECT_EQ(testing::largestDifference(*draw(true, nullptr), *draw(true, &halves)), 0);
        }
}

// A gradient filled on a canvas drawn whole (a key cap's face) is laid by our own
// loop through the shape's kept coverage: within a level of what cairo's clip and
// paint lay (at the faintest edge pixels), at both scales, under a transform, under
// a clip of boxes, over clear, translucent and opaque pixels, and again from the
// kept coverage with another gradient.
TEST(CairoCanvas, AGradientFilledThroughItsKeptCoverageLandsAsCairoPaintsIt) {
    allowWideLanes(true);
    if (!wideLanes()) GTEST_SKIP() << "no AVX2 here";
    const Gradient down = Gradient::linear({{0, Color::srgb(0.93, 0.93, 0.95)}, {1, Color::srgb(0.78, 0.79, 0.82)}},
                                           {40, 3.4}, {52, 61.8});
    const Gradient across =
        Gradient::linear({{0, Color::srgb(0.2, 0.4, 1, 0.4)}, {0.7, Color::white(1, 0.9)}}, {90, 10}, {6, 50});
    const Gradient round = Gradient::radial({{0, Color::white(1, 0.8)}, {1, Color::black(0.3)}}, {30, 30}, 2, 33);
    struct Case {
        const char* name;
        std::function<void(Canvas&)> place;
    };
    const Case cases[] = {
        {"upright", [](Canvas&) {}},
        {"between pixels", [](Canvas& c) { c.translate(0.37, 0.81); }},
        {"sheared and scaled",
         [](Canvas& c) {
             c.concat(Transform{1.05, 0, -0.13, 1.05, 6.3, -2.2});
         }},
        {"under a clip of boxes", [](Canvas& c) { c.clip(Path::rect(Rect(8, 5, 50, 40))); }},
    };
    for (const double scale : {1.0, 2.0})
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << scale << "x " << c.name);
            auto draw = [&](bool wide, const Gradient& face) {
                allowWideLanes(wide);
                auto canvas = std::make_unique<CairoCanvas>(Size{96, 72}, scale, Appearance::light);
                canvas->fill(Path::rect(Rect(0, 0, 96, 30)), Color::srgb(0.1, 0.8, 0.3));
                canvas->fill(Path::ellipse(Rect(20, 10, 60, 50)), Color::srgb(0.9, 0.6, 0.1, 0.7));
                canvas->save();
                c.place(*canvas);
                canvas->fill(Path::roundedRect(Rect(4.3, 3.7, 56.2, 58.4), 8.5), face);
                canvas->fill(Path::ellipse(Rect(48.4, 20.1, 40, 36)), round);
                canvas->restore();
                allowWideLanes(true);
                return canvas;
            };
            for (const Gradient* face : {&down, &across})
                EXPECT_LE(testing::largestDifference(*draw(false, *face), *draw(true, *face)), 1.0 / 255);
        }
}

// A board's edge light: white and black layers multiplied and overlaid through a
// gradient under the board's rounded clip (and a band of it), laid by our own loop.
TEST(CairoCanvas, LayersBlendedThroughAGradientMaskUnderAnyClipLandAsPixmanLaysThem) {
    allowWideLanes(true);
    if (!wideLanes()) GTEST_SKIP() << "no AVX2 here";
    const Gradient light = Gradient::linear({{0, Color::white(1, 0.9)}, {0.5, Color::white(1, 0)}}, {4, 70}, {90, 3});
    const Gradient fade = Gradient::linear({{0, Color::black(1)}, {0.46, Color::black(1)}, {0.96, Color::black(0)}},
                                           {6.2, 4.5}, {88.7, 66.1});
    const Path board = Path::roundedRect(Rect(4.5, 3.25, 86.5, 64.5), 10);
    const Path band = Path::rect(Rect(0, 0, 96, 14));
    const Path between = Path::rect(Rect(9.5, 6.5, 80.3, 60.2));
    struct Clip {
        const char* name;
        std::vector<const Path*> paths;
    };
    const Clip clips[] = {{"none", {}},
                          {"rectangle", {&band}},
                          {"between pixels", {&between}},
                          {"rounded", {&board}},
                          {"rounded band", {&board, &band}}};
    for (const BlendMode blend : {BlendMode::normal, BlendMode::multiply, BlendMode::overlay})
        for (const Clip& clip : clips)
            for (const double scale : {1.0, 2.0})
                for (const double opacity : {1.0, 0.6}) {
                    SCOPED_TRACE(::testing::Message()
                                 << int(blend) << " under " << clip.name << " at " << scale << "x, " << opacity);
                    auto draw = [&](bool wide) {
                        allowWideLanes(wide);
                        auto canvas = std::make_unique<CairoCanvas>(Size{96, 72}, scale, Appearance::light);
                        // Light and dark backdrops (overlay takes each its own way), and a
                        // translucent corner.
                        canvas->fill(Path::rect(Rect(0, 0, 96, 40)), Color::srgb(0.85, 0.8, 0.7));
                        canvas->fill(Path::rect(Rect(0, 40, 70, 32)), Color::srgb(0.15, 0.2, 0.3));
                        canvas->fill(Path::ellipse(Rect(20, 10, 60, 50)), Color::srgb(0.9, 0.6, 0.1, 0.7));
                        canvas->save();
                        for (const Path* p : clip.paths) canvas->clip(*p);
                        for (const bool lit : {true, false}) {
                            LayerStyle style;
                            style.opacity = opacity;
                            style.blend = blend;
                            style.mask = lit ? light : fade;
                            canvas->beginLayer(style);
                            canvas->stroke(Path::roundedRect(Rect(5, 3.75, 85.5, 63.5), 9.5),
                                           lit ? Color::white(1) : Color::black(0.8), 3);
                            canvas->fill(Path::ellipse(Rect(30.4, 20.2, 36, 30)), Color::srgb(0.3, 0.6, 0.9, 0.75));
                            canvas->endLayer();
                        }
                        canvas->restore();
                        allowWideLanes(true);
                        return canvas;
                    };
                    EXPECT_LE(testing::largestDifference(*draw(false), *draw(true)), 2.5 / 255);
                }
}

// A clip around a rectangle turned or between pixels is the whole pixels around it:
// what is drawn inside the rectangle lands as under the rectangle's own clip, and
// nothing past those pixels lands.
TEST(CairoCanvas, AClipAroundARectangleIsTheWholePixelsAroundIt) {
    const Rect area(10.3, 8.6, 60.2, 35.7);
    const Transform turned = Transform::translation(20.4, 12.7).concat(Transform{1.05, 0.0, -0.14, 1.05, 0, 0});
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(::testing::Message() << scale << "x");
        auto draw = [&](bool around) {
            auto canvas = std::make_unique<CairoCanvas>(Size{120, 80}, scale, Appearance::light);
            canvas->fill(Path::rect(Rect(0, 0, 120, 80)), Color::srgb(0.2, 0.5, 0.8));
            canvas->concat(turned);
            canvas->save();
            if (around)
                canvas->clipAround(area);
            else
                canvas->clip(Path::rect(area));
            canvas->beginLayer(0.6);
            canvas->fill(Path::roundedRect(area.insetBy(2, 2), 6), Color::srgb(0.9, 0.3, 0.1));
            canvas->endLayer();
            canvas->restore();
            return canvas;
        };
        const auto exact = draw(false), around = draw(true);
        EXPECT_EQ(testing::largestDifference(*exact, *around), 0);

        // Everything painted after it: the box of the rectangle's corners in whole pixels.
        CairoCanvas canvas({120, 80}, scale, Appearance::light);
        canvas.concat(turned);
        canvas.clipAround(area);
        canvas.concat(turned.inverted());
        canvas.fill(Path::rect(Rect(0, 0, 120, 80)), Color::black());
        double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
        for (const Point corner : {Point{area.minX(), area.minY()}, Point{area.maxX(), area.minY()},
                                   Point{area.minX(), area.maxY()}, Point{area.maxX(), area.maxY()}}) {
            const Point p = turned.apply(corner);
            minX = std::min(minX, p.x * scale), maxX = std::max(maxX, p.x * scale);
            minY = std::min(minY, p.y * scale), maxY = std::max(maxY, p.y * scale);
        }
        const int x0 = int(std::floor(minX)), y0 = int(std::floor(minY));
        const int x1 = int(std::ceil(maxX)), y1 = int(std::ceil(maxY));
        EXPECT_EQ(canvas.pixel(x0, y0).a, 1);
        EXPECT_EQ(canvas.pixel(x1 - 1, y1 - 1).a, 1);
        EXPECT_EQ(canvas.pixel(x0 - 1, y0).a, 0);
        EXPECT_EQ(canvas.pixel(x1, y1 - 1).a, 0);
        EXPECT_EQ(canvas.pixel(x0, y0 - 1).a, 0);
        EXPECT_EQ(canvas.pixel(x1 - 1, y1).a, 0);
    }
}

// A layer at a point per pixel stretched back with nearest sampling lands as its
// content drawn at full resolution when that content is smooth colour under a
// texture of a pixel per point (the settings window's gradient, glow and grain).
TEST(CairoCanvas, APointResolutionLayerOfSmoothColourAndGrainLandsAsDrawnAtFullResolution) {
    Image grain(16, 16, 1);
    for (int i = 0; i < 256; ++i) {
        const std::uint32_t grey = static_cast<std::uint32_t>(i * 97 % 256);
        grain.mutableData()[i] = 0xff000000u | grey << 16 | grey << 8 | grey;
    }
    // The glow as the window has it: a disc blurred wide, drawn once at a pixel per point.
    CairoCanvas disc({60, 40}, 1, Appearance::light);
    disc.beginLayer(LayerStyle{1, BlendMode::normal, 12});
    disc.fill(Path::ellipse(Rect(12, 8, 36, 24)), Color::srgb(0.29, 0.44, 1.0, 0.42));
    disc.endLayer();
    const Image glow = disc.image();
    auto draw = [&](Canvas& canvas) {
        // Gentle as the window's: a gradient of a few levels under the glow, mid-grey
        // so that the grain shows.
        canvas.fill(Path::rect(Rect(0, 0, 60, 40)),
                    Gradient::linear({{0, Color::srgb(0.55, 0.5, 0.6)}, {1, Color::srgb(0.5, 0.47, 0.56)}}, {0, 0}, {0, 40}));
        canvas.drawImage(glow, Rect(0, 0, 60, 40));
        canvas.drawTiledImage(grain, Rect(0, 0, 60, 40), 0.07, BlendMode::overlay);
    };
    CairoCanvas direct({60, 40}, 2, Appearance::light);
    draw(direct);
    CairoCanvas coarse({60, 40}, 2, Appearance::light);
    LayerStyle style;
    style.resolution = 1;
    style.nearest = true;
    coarse.beginLayer(style);
    draw(coarse);
    coarse.endLayer();
    EXPECT_LE(testing::largestDifference(direct, coarse), 3 / 255.0);
    // The grain's texels stay sharp: a stretch that mixed neighbours would soften
    // the contrast between them.
    EXPECT_GT(std::abs(coarse.pixel(1, 40).b - coarse.pixel(2, 40).b), 0.01);
}

// Tints laid over the blur before it goes down land as fills of the shape over the
// laid blur inside the shape and leave everything outside it as it was. On the
// outline's part-covered pixels the tinted glass takes its share of the pixel once,
// as one material, where fills in turn would each take theirs; a blur not stretched
// (it may be the kept one) gets the fills themselves.
TEST(CairoCanvas, ATintedBackdropLandsAsTheBlurWithItsTintsFilledOver) {
    const Path shape = Path::roundedRect(Rect(0, 0, 84, 52), 15);
    const Transform card{1.07, 0.39, 0, 1.07, 0, 0};
    struct Case {
        double scale, radius;
        bool sheared;  // a deck's card: scaled, sheared and clipped to its own shape
        Appearance look;
        bool filled;  // the blur is not stretched: the tints are filled
    };
    for (const Case c : {Case{1, 16, false, Appearance::light, false}, Case{2, 16, false, Appearance::dark, false},
                         Case{1, 16, true, Appearance::light, false}, Case{2, 16, true, Appearance::light, false},
                         Case{2, 6, true, Appearance::dark, false}, Case{1, 6, false, Appearance::light, true}}) {
        SCOPED_TRACE(::testing::Message() << "scale " << c.scale << " radius " << c.radius << " sheared "
                                          << c.sheared);
        const std::vector<Color> tints{Color::dynamic({0.98, 0.98, 0.99, 0.5}, {0.17, 0.17, 0.19, 0.5}),
                                       Color::srgb(193 / 255.0, 227 / 255.0, 1.0, 0.6)};
        auto draw = [&](bool tinted) {
            auto canvas = std::make_unique<CairoCanvas>(Size{160, 110}, c.scale, c.look);
            canvas->fill(Path::rect(Rect(0, 0, 160, 110)), Color::srgb(0.2, 0.5, 0.3));
            for (int x = 0; x < 160; x += 7) canvas->fill(Path::rect(Rect(x, 0, 3, 110)), Color::srgb(0.9, 0.1, 0.2));
            canvas->translate(30.3, 25.6);
            if (c.sheared) {
                canvas->concat(card);
                canvas->clip(shape);
            }
            if (tinted) {
                canvas->tintedBackdrop(shape, c.radius, tints);
            } else {
                canvas->blurBackdrop(shape, c.radius);
                for (const Color& tint : tints) canvas->fill(shape, tint);
            }
            return canvas;
        };
        const auto apart = draw(false), together = draw(true);
        // The shape's coverage tells its inside from its outline.
        CairoCanvas coverage({160, 110}, c.scale, c.look);
        coverage.translate(30.3, 25.6);
        if (c.sheared) coverage.concat(card);
        coverage.fill(shape, Color::black());
        double inside = 0, edge = 0, outside = 0;
        for (int y = 0; y < apart->pixelHeight(); ++y)
            for (int x = 0; x < apart->pixelWidth(); ++x) {
                const Rgba p = apart->pixel(x, y), q = together->pixel(x, y);
                const double d =
                    std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b), std::abs(p.a - q.a)});
                const double a = coverage.pixel(x, y).a;
                double& worst = a >= 1 ? inside : a > 0 ? edge : outside;
                worst = std::max(worst, d);
            }
        EXPECT_LE(inside, 2 / 255.0);
        EXPECT_EQ(outside, 0);
        EXPECT_LE(edge, (c.filled ? 0 : 40) / 255.0);
    }
}

// Blurs are kept by the pixels blurred: the same backdrop again lands the same pixels
// from the cache, and a changed one (or another shadow) is blurred anew.
TEST(CairoCanvas, KeptBlursFollowThePixelsUnderThem) {
    DrawingCache::blurs().clear();
    auto frosted = [](int period, double shadow) {
        auto canvas = std::make_unique<CairoCanvas>(Size{80, 60}, 2, Appearance::light);
        for (int x = 0; x < 80; x += period) canvas->fill(Path::rect(Rect(x, 0, period / 2.0, 60)), Color::black());
        canvas->drawShadow(Path::roundedRect(Rect(20, 15, 40, 30), 8), Color::black(0.5), shadow, {0, 3});
        canvas->blurBackdrop(Path::roundedRect(Rect(20, 15, 40, 30), 8), 16);
        return canvas;
    };
    auto same = [](const CairoCanvas& a, const CairoCanvas& b) {
        const Image p = a.image(), q = b.image();
        const std::size_t n = static_cast<std::size_t>(p.pixelWidth()) * p.pixelHeight();
        return p.pixelWidth() == q.pixelWidth() && p.pixelHeight() == q.pixelHeight() &&
               std::equal(p.data(), p.data() + n, q.data());
    };
    cairo_detail::shadowMasks().clear();
    const auto first = frosted(6, 10);
    EXPECT_GE(DrawingCache::blurs().use().entries, 1u) << "the backdrop kept";
    EXPECT_GE(cairo_detail::shadowMasks().use().entries, 1u) << "the shadow kept";
    EXPECT_TRUE(same(*frosted(6, 10), *first));
    for (auto [period, shadow] : {std::pair{8, 10.0}, std::pair{6, 4.0}}) {
        const auto changed = frosted(period, shadow);
        EXPECT_FALSE(same(*changed, *first));
        DrawingCache::blurs().clear();
        cairo_detail::shadowMasks().clear();
        EXPECT_TRUE(same(*changed, *frosted(period, shadow))) << "as blurred afresh";
    }
}

// Blurs and shadows found once only (a backdrop that moves each frame, a shadow at
// each step of a scale) take turns in a few MB of their cache however long the
// motion, instead of claiming new memory frame after frame; one found again stays
// kept through them, and the latest are still served.
TEST(DrawingCache, BlursAndShadowsFoundOnceOnlyTakeTurnsInAFewMB) {
    struct Case {
        const char* name;
        DrawingCache& cache;
        std::size_t share;  // what its one-offs may hold
    };
    const Case cases[] = {{"blurs", DrawingCache::blurs(), 3u << 20},
                          {"shadow masks", cairo_detail::shadowMasks(), 9u << 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.cache.clear();
        auto offer = [&](const std::string& key) {
            cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 128, 128);  // 64 KB
            c.cache.keep(key, s);
            cairo_surface_destroy(s);
        };
        auto held = [&](const std::string& key) {
            cairo_surface_t* s = c.cache.find(key);
            if (s) cairo_surface_destroy(s);
            return s != nullptr;
        };
        offer("again");
        EXPECT_TRUE(held("again"));
        // Over 25 MB in one-offs, a motion's worth.
        for (int i = 0; i < 400; ++i) offer("once " + std::to_string(i));
        EXPECT_LE(c.cache.use().bytes, c.share);
        EXPECT_TRUE(held("again")) << "found again, kept through the one-offs";
        EXPECT_TRUE(held("once 399"));
        EXPECT_FALSE(held("once 0"));
        c.cache.clear();
    }
}

// A frame at 2× whose scaling cards make a dozen new shadow masks (a deck's notch)
// leaves the still cards' masks for the next frame to find: only the scaling ones
// are made again.
TEST(CairoCanvas, StillCardsKeepTheirShadowMasksWhileOthersScale) {
    cairo_detail::shadowMasks().clear();
    auto frame = [&](int step) {
        CairoCanvas canvas(Size{900, 700}, 2, Appearance::light);
        for (int i = 0; i < 16; ++i) {
            const Path card = Path::roundedRect(Rect(0, 0, 170 + 2 * i, 130 + i), 14);  // each its own mask
            canvas.save();
            canvas.concat(Transform::translation(40 + (i % 4) * 210, 40 + (i / 4) * 160));
            // The odd cards grow a step each frame, the even ones stand still.
            if (i % 2) canvas.concat(Transform::scaling(1 + 0.01 * step, 1 + 0.01 * step));
            canvas.drawShadow(card, Color::black(0.3), 16, {-1, 7});
            canvas.restore();
        }
    };
    frame(0);
    for (int step = 1; step <= 6; ++step) {
        const std::size_t before = cairo_detail::shadowMasksMade();
        frame(step);
        EXPECT_EQ(cairo_detail::shadowMasksMade() - before, 8u) << "frame " << step;
    }
    cairo_detail::shadowMasks().clear();
}

// A drawing let go is memory for a new one of about its size, but only when nothing
// else holds it (a frame may still be showing it), and within the spare share.
TEST(DrawingCache, MemoryLetGoServesANewDrawingOnlyWhenNothingElseHoldsIt) {
    struct Case {
        const char* name;
        bool heldElsewhere;
        int width, height;  // asked for; the drawing let go is 128 × 128
        bool served;
    };
    const Case cases[] = {{"the same size", false, 128, 128, true},
                          {"a pixel narrower", false, 127, 128, true},
                          {"still shown elsewhere", true, 128, 128, false},
                          {"twice the size", false, 256, 128, false},
                          {"much smaller", false, 40, 40, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrawingCache cache(64u << 10, 0, 1u << 20);  // room for one 64 KB drawing
        cairo_surface_t* first = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 128, 128);
        unsigned char* memory = cairo_image_surface_get_data(first);
        cache.keep("first", first);
        if (!c.heldElsewhere) cairo_surface_destroy(first);
        cairo_surface_t* second = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 128, 128);
        cache.keep("second", second);  // the first one goes
        cairo_surface_destroy(second);
        EXPECT_EQ(cache.use().entries, 1u);
        cairo_surface_t* spare = cache.takeSpare(c.width, c.height);
        EXPECT_EQ(spare != nullptr, c.served);
        if (spare) {
            EXPECT_EQ(cairo_image_surface_get_data(spare), memory);
            EXPECT_EQ(cairo_image_surface_get_width(spare), c.width);
            EXPECT_EQ(cairo_image_surface_get_height(spare), c.height);
            EXPECT_EQ(cairo_image_surface_get_stride(spare), c.width * 4);
            cairo_surface_destroy(spare);
        }
        if (c.heldElsewhere) cairo_surface_destroy(first);
        cache.clear();
        EXPECT_EQ(cache.use().spareBytes, 0u);
    }
    // Spares past the share are let go, the oldest first.
    DrawingCache cache(64u << 10, 0, 200u << 10);
    for (int i = 0; i < 8; ++i) {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 128, 128);
        cache.keep("drawing " + std::to_string(i), s);
        cairo_surface_destroy(s);
    }
    EXPECT_EQ(cache.use().spareBytes, std::size_t(3 * (64u << 10)));
    // No share, no spares.
    DrawingCache none(64u << 10);
    for (int i = 0; i < 3; ++i) {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 128, 128);
        none.keep("drawing " + std::to_string(i), s);
        cairo_surface_destroy(s);
    }
    EXPECT_EQ(none.use().spareBytes, 0u);
    EXPECT_EQ(none.takeSpare(128, 128), nullptr);
}

// A frosted backdrop stretches back only the part its shape shows, by our own loops
// where the lanes are wide: any window of the stretch holds the very samples
// pixman's whole stretch has there, to its edges.
TEST(CairoCanvas, AWindowOfAStretchHoldsTheWholeStretchsPixels) {
    cairo_surface_t* small = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 23, 17);
    unsigned char* data = cairo_image_surface_get_data(small);
    const int stride = cairo_image_surface_get_stride(small);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 23; ++x) {
            // Premultiplied, uneven from pixel to pixel.
            const int a = 120 + (x * 37 + y * 11) % 136;
            unsigned char* p = data + y * stride + x * 4;
            p[0] = static_cast<unsigned char>(a * ((x * 53) % 256) / 255);
            p[1] = static_cast<unsigned char>(a * ((y * 71) % 256) / 255);
            p[2] = static_cast<unsigned char>(a * ((x * y * 13) % 256) / 255);
            p[3] = static_cast<unsigned char>(a);
        }
    cairo_surface_mark_dirty(small);
    struct Case {
        int f, x, y, width, height;
    };
    for (const Case& c : {Case{2, 0, 0, 47, 35}, Case{2, 5, 3, 17, 20}, Case{4, 0, 0, 93, 69}, Case{4, 13, 7, 41, 29},
                          Case{4, 61, 50, 32, 19}, Case{4, 1, 66, 90, 3}}) {
        for (bool wide : {false, true}) {
            SCOPED_TRACE(std::to_string(c.f) + ": " + std::to_string(c.x) + "," + std::to_string(c.y) +
                         (wide ? " wide" : " narrow"));
            cairo_surface_t* whole = cairo_detail::stretchedSurface(small, c.f, 0, 0, true);
            allowWideLanes(wide);
            cairo_surface_t* part = cairo_detail::stretchedWindow(small, c.f, c.x, c.y, c.width, c.height);
            allowWideLanes(true);
            ASSERT_EQ(cairo_image_surface_get_width(part), c.width);
            ASSERT_EQ(cairo_image_surface_get_height(part), c.height);
            const unsigned char* w = cairo_image_surface_get_data(whole);
            const unsigned char* p = cairo_image_surface_get_data(part);
            const int ws = cairo_image_surface_get_stride(whole), ps = cairo_image_surface_get_stride(part);
            int differing = 0;
            for (int y = 0; y < c.height; ++y)
                differing +=
                    std::memcmp(p + y * ps, w + (c.y + y) * ws + c.x * 4, static_cast<std::size_t>(c.width) * 4) != 0;
            EXPECT_EQ(differing, 0) << "rows differ";
            cairo_surface_destroy(part);
            cairo_surface_destroy(whole);
        }
    }
    cairo_surface_destroy(small);
}

// A frosted backdrop's region taken down comes out the same whatever was taken
// down before it: after a large shrink of clear pixels and after one of bright
// uneven ones, at odd sizes, past the surface's edges and by 2 and 4.
TEST(CairoCanvas, AShrunkRegionDoesNotDependOnTheShrinksBeforeIt) {
    auto uneven = [](int width, int height, int seed) {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        unsigned char* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int a = seed ? 90 + (x * 29 + y * 17 + seed) % 166 : 0;
                unsigned char* p = data + y * stride + x * 4;
                p[0] = static_cast<unsigned char>(a * ((x * 53 + seed) % 256) / 255);
                p[1] = static_cast<unsigned char>(a * ((y * 71) % 256) / 255);
                p[2] = static_cast<unsigned char>(a * ((x * y * 13) % 256) / 255);
                p[3] = static_cast<unsigned char>(a);
            }
        cairo_surface_mark_dirty(s);
        return s;
    };
    cairo_surface_t* window = uneven(150, 110, 7);
    cairo_surface_t* clear = uneven(300, 260, 0);
    cairo_surface_t* bright = uneven(300, 260, 101);
    auto same = [](cairo_surface_t* a, cairo_surface_t* b) {
        const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
        if (w != cairo_image_surface_get_width(b) || h != cairo_image_surface_get_height(b)) return false;
        const int as = cairo_image_surface_get_stride(a), bs = cairo_image_surface_get_stride(b);
        for (int y = 0; y < h; ++y)
            if (std::memcmp(cairo_image_surface_get_data(a) + y * as, cairo_image_surface_get_data(b) + y * bs,
                            static_cast<std::size_t>(w) * 4) != 0)
                return false;
        return true;
    };
    struct Case {
        int f, x, y, width, height;
    };
    for (const Case& c : {Case{2, 3, 5, 47, 35}, Case{4, 0, 0, 150, 110}, Case{4, 13, 7, 41, 29},
                          Case{4, -9, -6, 61, 33}, Case{4, 120, 90, 53, 37}, Case{2, 141, 1, 21, 108},
                          Case{4, 5, 5, 3, 2}}) {
        SCOPED_TRACE(std::to_string(c.f) + ": " + std::to_string(c.x) + "," + std::to_string(c.y) + " " +
                     std::to_string(c.width) + "x" + std::to_string(c.height));
        cairo_surface_destroy(cairo_detail::shrunkSurface(clear, 0, 0, 300, 260, c.f));
        cairo_surface_t* afterClear = cairo_detail::shrunkSurface(window, c.x, c.y, c.width, c.height, c.f);
        cairo_surface_destroy(cairo_detail::shrunkSurface(bright, 0, 0, 300, 260, c.f));
        cairo_surface_t* afterBright = cairo_detail::shrunkSurface(window, c.x, c.y, c.width, c.height, c.f);
        EXPECT_TRUE(same(afterClear, afterBright));
        cairo_surface_destroy(afterClear);
        cairo_surface_destroy(afterBright);
    }
    cairo_surface_destroy(bright);
    cairo_surface_destroy(clear);
    cairo_surface_destroy(window);
}

// One opaque backdrop colour under a layer of one opaque colour in each blend mode:
// the pixel the two make, channel by channel.
// A glass drawn again where its shape lies as before within its box (a card standing
// still, or sliding by whole pixels) lands as it did the first time, and a glass
// moved by part of a pixel as Cairo's own clip lays it: the shape's coverage is kept
// by where the shape lies within the box, and the shadow that multiplies its mask
// into a coverage does not change the one the frost is laid through next.
TEST(CairoCanvas, AGlassDrawnAgainLandsAsItsFirstDrawing) {
    const Path shape = Path::roundedRect(Rect(0, 0, 84, 52), 15);
    const Transform card{1.07, 0.39, 0, 1.07, 0, 0};
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(::testing::Message() << "scale " << scale);
        auto draw = [&](double dx, bool wide) {
            allowWideLanes(wide);
            auto canvas = std::make_unique<CairoCanvas>(Size{170, 110}, scale, Appearance::light);
            canvas->fill(Path::rect(Rect(0, 0, 170, 110)), Color::srgb(0.2, 0.5, 0.3));
            for (int x = 0; x < 170; x += 7) canvas->fill(Path::rect(Rect(x, 0, 3, 110)), Color::srgb(0.9, 0.1, 0.2));
            canvas->translate(30.25 + dx, 25.5);
            canvas->concat(card);
            canvas->drawShadowWithin(shape, shape, Color::black(0.4), 10, {0, 3});
            canvas->tintedBackdrop(shape, 16, {Color::white(0.5)});
            allowWideLanes(true);
            return canvas;
        };
        const auto first = draw(0, true), again = draw(0, true);
        EXPECT_EQ(testing::largestDifference(*first, *again), 0);
        for (const double dx : {0.0, 0.5, 1.0, 0.25}) {
            SCOPED_TRACE(::testing::Message() << "moved by " << dx);
            EXPECT_EQ(testing::largestDifference(*draw(dx, false), *draw(dx, true)), 0);
        }
    }
}

TEST(CairoCanvas, LayersJoinTheBackdropInEveryBlendMode) {
    struct Case {
        BlendMode blend;
        double backdrop, source, expected;
    };
    // Grey levels on both sides, so every channel shows the same formula.
    const Case cases[] = {
        {BlendMode::normal, 0.4, 0.8, 0.8},
        {BlendMode::multiply, 0.4, 0.5, 0.2},
        {BlendMode::screen, 0.4, 0.5, 0.7},                           // 1 − 0.6 × 0.5
        {BlendMode::overlay, 0.4, 0.5, 0.4},                          // backdrop below half: 2 × 0.4 × 0.5
        {BlendMode::overlay, 0.8, 0.5, 0.8},                          // above half: 1 − 2 × 0.2 × 0.5
        {BlendMode::softLight, 0.4, 0.5, 0.4},                        // a half grey leaves it as it is
        {BlendMode::softLight, 0.4, 0.8, 0.4 + 0.6 * (0.632 - 0.4)},  // lightens towards √0.4
        {BlendMode::plusLighter, 0.4, 0.5, 0.9},
        {BlendMode::plusLighter, 0.7, 0.5, 1.0},  // saturates
        {BlendMode::plusDarker, 0.7, 0.5, 0.2},   // S + D − 1
        {BlendMode::plusDarker, 0.4, 0.5, 0.0},   // floored at black
    };
    for (const auto& c : cases) {
        CairoCanvas canvas({10, 10}, 2, Appearance::light);
        canvas.fill(Path::rect(Rect(0, 0, 10, 10)), Color::white(c.backdrop));
        canvas.beginLayer(LayerStyle{1, c.blend, 0, 0});
        canvas.fill(Path::rect(Rect(0, 0, 5, 10)), Color::white(c.source));
        canvas.endLayer();
        const Rgba in = canvas.pixel(4, 10), out = canvas.pixel(15, 10);
        EXPECT_NEAR(in.r, c.expected, 0.01) << blendModeName(c.blend) << " " << c.backdrop << " " << c.source;
        EXPECT_NEAR(in.b, c.expected, 0.01) << blendModeName(c.blend);
        EXPECT_NEAR(in.a, 1, 0.01) << blendModeName(c.blend);
        // Outside the layer's content the backdrop stays as it was.
        EXPECT_NEAR(out.r, c.backdrop, 0.01) << blendModeName(c.blend);
    }
}

TEST(CairoCanvas, PlusDarkerKeepsTransparencyAndTheLayersOpacityMaskAndClip) {
    // Over nothing the layer lands as it is; over a colour at half strength it darkens
    // half as much; the clip and a mask bound it like any layer.
    CairoCanvas canvas({40, 10}, 1, Appearance::light);
    canvas.fill(Path::rect(Rect(10, 0, 30, 10)), Color::white(0.8));
    canvas.save();
    canvas.clip(Path::rect(Rect(0, 0, 30, 10)));
    LayerStyle style{0.5, BlendMode::plusDarker, 0, 0};
    style.mask =
        Gradient::linear({{0, Color::black(1)}, {0.5, Color::black(1)}, {0.5, Color::black(0)}}, {20, 0}, {40, 0});
    canvas.beginLayer(style);
    canvas.fill(Path::rect(Rect(0, 0, 40, 10)), Color::white(0.4));
    canvas.endLayer();
    canvas.restore();
    // x 5: transparent backdrop: the layer's grey at half opacity.
    EXPECT_NEAR(canvas.pixel(5, 5).a, 0.5, 0.01);
    EXPECT_NEAR(canvas.pixel(5, 5).r, 0.4, 0.02);
    // x 15: 0.8 + 0.4 − 1 = 0.2 at full strength; halfway there at opacity 0.5.
    EXPECT_NEAR(canvas.pixel(15, 5).r, 0.5, 0.02);
    // x 35: outside the clip (and past the mask's edge): untouched.
    EXPECT_NEAR(canvas.pixel(35, 5).r, 0.8, 0.01);

    // Inside another layer (a group with an offset of its own) and at a lower
    // resolution the pixels still meet where they should.
    for (double resolution : {0.0, 1.0}) {
        CairoCanvas nested({40, 40}, 2, Appearance::light);
        nested.save();
        nested.clip(Path::rect(Rect(10, 10, 20, 20)));
        nested.beginLayer(1);
        nested.fill(Path::rect(Rect(0, 0, 40, 40)), Color::white(0.7));
        nested.beginLayer(LayerStyle{1, BlendMode::plusDarker, 0, resolution});
        nested.fill(Path::rect(Rect(20, 0, 20, 40)), Color::white(0.5));
        nested.endLayer();
        nested.endLayer();
        nested.restore();
        EXPECT_NEAR(nested.pixel(30, 40).r, 0.7, 0.01) << resolution;
        EXPECT_NEAR(nested.pixel(50, 40).r, 0.2, 0.02) << resolution;
        EXPECT_EQ(nested.pixel(70, 40).a, 0) << resolution;
    }
}

TEST(CairoCanvas, BlurredStrokesAndFillsInsideBlendedLayersStayInsideTheClip) {
    // A white outline blurred in an overlay layer, clipped to a square on mid grey:
    // it lightens along the edge inside the square, softly, and nothing outside.
    CairoCanvas canvas({60, 60}, 2, Appearance::light);
    canvas.fill(Path::rect(Rect(0, 0, 60, 60)), Color::white(0.5));
    const Path square = Path::rect(Rect(10, 10, 40, 40));
    canvas.save();
    canvas.clip(square);
    canvas.beginLayer(LayerStyle{1, BlendMode::overlay, 3, 0});
    canvas.stroke(square, Color::white(1), 4);
    canvas.endLayer();
    canvas.beginLayer(LayerStyle{1, BlendMode::multiply, 4, 0});
    canvas.fill(Path::rect(Rect(25, 25, 10, 10)), Color::black());
    canvas.endLayer();
    canvas.restore();
    EXPECT_GT(canvas.pixel(22, 60).r, 0.7);          // on the edge, inside
    EXPECT_NEAR(canvas.pixel(18, 60).r, 0.5, 0.01);  // outside the clip
    const double soft = canvas.pixel(34, 60).r;      // a little further in
    EXPECT_GT(soft, 0.5);
    EXPECT_LT(soft, canvas.pixel(22, 60).r);
    EXPECT_LT(canvas.pixel(60, 60).r, 0.2);      // the blurred dark fill's middle
    const double edge = canvas.pixel(60, 48).r;  // its softened edge
    EXPECT_GT(edge, 0.1);
    EXPECT_LT(edge, 0.45);
}

TEST(CairoCanvas, RotationTurnsClockwiseAboutAPoint) {
    // A bar along the x axis turned by 90° about its left end points down the screen.
    CairoCanvas canvas({40, 40}, 1, Appearance::light);
    canvas.save();
    canvas.concat(Transform::rotation(M_PI / 2, {20, 20}));
    canvas.fill(Path::rect(Rect(20, 18, 15, 4)), Color::black());
    canvas.restore();
    EXPECT_EQ(canvas.pixel(20, 30).a, 1);
    EXPECT_EQ(canvas.pixel(30, 20).a, 0);
    canvas.rotate(M_PI);  // about the origin: everything leaves the canvas
    canvas.fill(Path::rect(Rect(5, 5, 10, 10)), Color::black());
    EXPECT_EQ(canvas.pixel(10, 10).a, 0);
    const Point p = Transform::rotation(M_PI / 2).apply({1, 0});
    EXPECT_NEAR(p.x, 0, 1e-12);
    EXPECT_NEAR(p.y, 1, 1e-12);
}

TEST(CairoCanvas, GradientsRunAlongAnyVector) {
    // Diagonal from the top-right corner to the bottom-left: equal along the other
    // diagonal, the ends' colours at the ends.
    CairoCanvas canvas({40, 40}, 1, Appearance::light);
    canvas.fill(Path::rect(Rect(0, 0, 40, 40)),
                Gradient::linear({{0, Color::white(1)}, {1, Color::black()}}, {40, 0}, {0, 40}));
    EXPECT_NEAR(canvas.pixel(39, 0).r, 1, 0.03);
    EXPECT_NEAR(canvas.pixel(0, 39).r, 0, 0.03);
    EXPECT_NEAR(canvas.pixel(5, 5).r, canvas.pixel(34, 34).r, 0.02);
    EXPECT_NEAR(canvas.pixel(20, 20).r, 0.5, 0.03);
}

// A soft, blended drawing: a shadow, a fill and a blurred multiply layer.
void softDrawing(Canvas& canvas, Point at) {
    const Path shape = Path::roundedRect(Rect(at.x, at.y, 12, 8), 3);
    canvas.drawShadow(shape, Color::black(0.4), 3, {1, 2});
    canvas.fill(shape, Color::srgb(0.9, 0.8, 0.2));
    canvas.beginLayer(LayerStyle{1, BlendMode::multiply, 1, 0});
    canvas.stroke(shape, Color::srgb(0.2, 0.4, 1), 1.5);
    canvas.endLayer();
}

TEST(CairoCanvas, CachedDrawingsLandAsTheyWouldBeDrawnAndAreDrawnOncePerPlaceInAPixel) {
    cairo_detail::clearDrawingCache();
    const Rect bounds(-6, -6, 26, 24);  // around the shape at the origin, shadow included
    int draws = 0;
    auto cached = [&](Canvas& canvas, Point at) {
        canvas.save();
        canvas.translate(at.x, at.y);
        canvas.drawCached("soft", bounds, [&](Canvas& c) {
            ++draws;
            softDrawing(c, {0, 0});
        });
        canvas.restore();
    };
    auto matches = [](const CairoCanvas& a, const CairoCanvas& b) {
        int worst = 0;
        for (int y = 0; y < a.pixelHeight(); ++y)
            for (int x = 0; x < a.pixelWidth(); ++x) {
                const Rgba p = a.pixel(x, y), q = b.pixel(x, y);
                for (double d : {p.r * p.a - q.r * q.a, p.g * p.a - q.g * q.a, p.b * p.a - q.b * q.a, p.a - q.a})
                    worst = std::max(worst, static_cast<int>(std::lround(std::abs(d) * 255)));
            }
        return worst;
    };
    // Twice, a whole number of pixels apart (a quarter point is half a pixel at 2x):
    // drawn once, laid down twice, alike to drawing it.
    CairoCanvas direct({60, 30}, 2, Appearance::light), kept({60, 30}, 2, Appearance::light);
    for (Point at : {Point{4.25, 5.5}, Point{30.75, 3}}) {
        softDrawing(direct, at);
        cached(kept, at);
    }
    EXPECT_EQ(draws, 1);
    EXPECT_LE(matches(direct, kept), 2);
    EXPECT_EQ(cairo_detail::drawingCacheUse().entries, 1u);

    // Another place within a pixel, another scale or appearance: drawn anew.
    cached(kept, {4.4, 5.5});
    CairoCanvas once({60, 30}, 1, Appearance::light), dark({60, 30}, 2, Appearance::dark);
    cached(once, {4, 5});
    cached(dark, {4.25, 5.5});
    EXPECT_EQ(draws, 4);
    // Turned, it cannot land on the pixels as kept: drawn every time.
    CairoCanvas turned({60, 30}, 2, Appearance::light);
    turned.rotate(0.3);
    cached(turned, {20, 0});
    cached(turned, {20, 0});
    EXPECT_EQ(draws, 6);

    // Nothing outside the bounds shows.
    CairoCanvas cut({60, 30}, 1, Appearance::light);
    cut.drawCached("cut", Rect(0, 0, 10, 10),
                   [](Canvas& c) { c.fill(Path::rect(Rect(0, 0, 30, 30)), Color::black()); });
    EXPECT_EQ(cut.pixel(5, 5).a, 1);
    EXPECT_EQ(cut.pixel(15, 5).a, 0);

    // A display list records the drawing itself, every time.
    RecordingCanvas recording(Appearance::light);
    EXPECT_FALSE(recording.cachesDrawings());
    cached(recording, {4, 5});
    cached(recording, {4, 5});
    EXPECT_EQ(draws, 8);
    EXPECT_EQ(recording.items()[0].op, "shadow");
    cairo_detail::clearDrawingCache();
    EXPECT_EQ(cairo_detail::drawingCacheUse().entries, 0u);
}

// A drawing kept on memory another drawing let go (which may hold anything) lands as
// one kept on fresh memory, whether the spare is its size or a little larger.
TEST(CairoCanvas, ADrawingKeptOnSpareMemoryLandsAsOneKeptOnFreshMemory) {
    const Rect bounds(-6, -6, 26, 24);  // 52 × 48 device pixels at 2x, on whole pixels
    struct Case {
        const char* name;
        int width, height;
    };
    const Case cases[] = {{"its size", 52, 48}, {"a little larger", 54, 50}};
    auto frame = [&] {
        auto canvas = std::make_unique<CairoCanvas>(Size{60, 30}, 2, Appearance::light);
        canvas->fill(Path::rect(Rect(0, 0, 60, 30)), Color::white(0.4));
        canvas->translate(4, 5);
        canvas->drawCached("soft", bounds, [](Canvas& c) { softDrawing(c, {0, 0}); });
        return canvas;
    };
    cairo_detail::clearDrawingCache();
    const auto fresh = frame();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cairo_detail::clearDrawingCache();
        cairo_surface_t* old = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, c.width, c.height);
        unsigned char* data = cairo_image_surface_get_data(old);
        std::memset(data, 0xc8, std::size_t(cairo_image_surface_get_stride(old)) * std::size_t(c.height));
        cairo_surface_mark_dirty(old);
        DrawingCache::shared().spare(old);
        EXPECT_GT(cairo_detail::drawingCacheUse().spareBytes, 0u);
        const auto onSpare = frame();
        EXPECT_EQ(cairo_detail::drawingCacheUse().spareBytes, 0u) << "the spare memory was not taken";
        EXPECT_EQ(testing::largestDifference(*fresh, *onSpare), 0);
    }
    cairo_detail::clearDrawingCache();
}

// A drawing made ahead a few rows a step is kept only once whole, and lays down as
// the drawing drawCached would have made (its shadow and layers cross the rows).
TEST(CairoCanvas, ADrawingMadeAheadInRowsLandsAsOneMadeWhole) {
    const Rect bounds(-6, -6, 26, 24);
    const Point at{4.25, 5.5};
    struct Case {
        double scale;
        int rows;
    };
    for (const Case c : {Case{1, 1}, Case{1, 7}, Case{2, 5}, Case{2, 16}, Case{2, 4096}}) {
        SCOPED_TRACE(std::to_string(c.scale) + "x, " + std::to_string(c.rows) + " rows");
        cairo_detail::clearDrawingCache();
        int draws = 0;
        auto soft = [&](Canvas& canvas) {
            ++draws;
            softDrawing(canvas, {0, 0});
        };
        CairoCanvas ahead({1, 1}, c.scale, Appearance::light);
        ahead.translate(at.x, at.y);
        int steps = 1;
        for (; !ahead.prepareCached("soft", bounds, soft, c.rows); ++steps)
            EXPECT_EQ(cairo_detail::drawingCacheUse().entries, 0u) << "kept before its last rows";
        EXPECT_EQ(cairo_detail::drawingCacheUse().entries, 1u);
        EXPECT_EQ(steps > 1, c.rows < bounds.height() * c.scale) << steps << " steps";
        EXPECT_TRUE(ahead.prepareCached("soft", bounds, soft, c.rows)) << "made again once kept";
        EXPECT_EQ(draws, steps);

        CairoCanvas direct({60, 30}, c.scale, Appearance::light), kept({60, 30}, c.scale, Appearance::light);
        softDrawing(direct, at);
        kept.translate(at.x, at.y);
        kept.drawCached("soft", bounds, soft);
        EXPECT_EQ(draws, steps) << "the drawing made ahead was not found";
        EXPECT_LE(testing::largestDifference(direct, kept), 2.0 / 255);
    }
    cairo_detail::clearDrawingCache();
}

// Drawings made together (on helper threads) are kept as drawCached keeps them: the
// drawCached calls that follow draw nothing again and lay down the same pixels as
// each drawn alone, wherever within its pixel each stands; one kept already, or
// asked for twice, is made no more than once.
TEST(CairoCanvas, DrawingsMadeTogetherLandAsEachMadeAlone) {
    const Rect bounds(-6, -6, 26, 24);
    const Point places[] = {{4.25, 5.5}, {40.5, 3.75}, {17, 30.25}, {70.75, 28}, {4.25, 5.5}, {55.1, 12.6}};
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        auto frame = [&](bool together, std::atomic<int>& draws) {
            auto canvas = std::make_unique<CairoCanvas>(Size{110, 70}, scale, Appearance::dark);
            canvas->fill(Path::rect(Rect(0, 0, 110, 70)), Color::white(0.3));
            std::vector<std::pair<Point, std::function<void(Canvas&)>>> drawings;
            for (std::size_t i = 0; i < std::size(places); ++i)
                drawings.push_back({places[i], [&draws, i](Canvas& c) {
                                        ++draws;
                                        softDrawing(c, {double(i % 3), 0});
                                    }});
            const auto key = [&](std::size_t i) { return "soft|" + std::to_string(i % 3); };
            if (together) {
                std::vector<CairoCanvas::CachedDrawing> ahead;
                for (std::size_t i = 0; i < drawings.size(); ++i)
                    ahead.push_back({key(i), bounds.offsetBy(drawings[i].first.x, drawings[i].first.y),
                                     [&, i](Canvas& c) {
                                         c.translate(drawings[i].first.x, drawings[i].first.y);
                                         drawings[i].second(c);
                                     }});
                canvas->makeCached(ahead);
            }
            for (std::size_t i = 0; i < drawings.size(); ++i)
                canvas->drawCached(key(i), bounds.offsetBy(drawings[i].first.x, drawings[i].first.y),
                                   [&, i](Canvas& c) {
                                       c.translate(drawings[i].first.x, drawings[i].first.y);
                                       drawings[i].second(c);
                                   });
            return canvas;
        };
        std::atomic<int> alone{0}, together{0};
        cairo_detail::clearDrawingCache();
        const auto one = frame(false, alone);
        cairo_detail::clearDrawingCache();
        const auto all = frame(true, together);
        EXPECT_EQ(together.load(), alone.load());  // the same place twice is made once
        EXPECT_EQ(testing::largestDifference(*one, *all), 0);
        // Everything kept already: nothing is made again.
        frame(true, together);
        EXPECT_EQ(together.load(), alone.load());
    }
    cairo_detail::clearDrawingCache();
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

TEST(RecordingCanvas, NamesTheBlendModeOfTheLayerAroundAnItem) {
    RecordingCanvas canvas(Appearance::light);
    canvas.beginLayer(LayerStyle{1, BlendMode::plusDarker, 2, 0});
    canvas.fill(Path::rect(Rect(0, 0, 1, 1)), Color::black());
    canvas.endLayer();
    canvas.beginLayer(LayerStyle{1, BlendMode::softLight, 0, 0});
    canvas.fill(Path::rect(Rect(0, 0, 1, 1)), Color::black());
    canvas.endLayer();
    const auto list = canvas.displayList();
    EXPECT_EQ(list[0]["blend"], "plusDarker");
    EXPECT_EQ(list[1]["layerBlur"], 2);
    EXPECT_EQ(list[3]["blend"], "softLight");
}

// A window drawn whole again over its own surface (cleared) comes out as a fresh
// canvas's drawing, whatever the surface held before.
TEST(CairoCanvas, AClearedCanvasDrawsAsAFreshOne) {
    const Gradient wide =
        Gradient::linear({{0, Color::srgb(1, 0, 0)}, {1, Color::srgb(0, 0, 1)}}, {0, 0}, {120, 0}).withOpacity(0.5);
    const auto draw = [&](Canvas& c) {
        c.drawCached("cleared canvas ring", Rect(10, 10, 40, 40),
                     [](Canvas& inner) { inner.fill(Path::ellipse(Rect(10, 10, 40, 40)), Color::srgb(0, 1, 0)); });
        c.stroke(Path::ellipse(Rect(78, 18, 24, 24)), Color::srgb(1, 0, 0, 0.7), 3);
        c.fill(Path::rect(Rect(0, 0, 120, 60)), wide);
    };
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        CairoCanvas fresh({120, 60}, scale, Appearance::light), again({120, 60}, scale, Appearance::light);
        draw(fresh);
        again.fill(Path::rect(Rect(0, 0, 120, 60)), Color::srgb(0.3, 0.3, 0.3));
        again.clear();
        draw(again);
        EXPECT_EQ(testing::largestDifference(again, fresh), 0);
        EXPECT_NEAR(again.pixel(int(2 * scale), int(58 * scale)).a, 0.5, 0.02);
    }
}

}  // namespace
}  // namespace sivo
