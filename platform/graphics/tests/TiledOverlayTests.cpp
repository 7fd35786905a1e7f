#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/graphics/CairoCanvas.h"
#include "platform/graphics/TiledOverlay.h"
#include "testing/graphics/CanvasDifference.h"

namespace sivo {
namespace {

// A grain tile over a backdrop that runs through every level of each channel.
struct OverlayCase {
    std::string name;
    double pixelScale;
    Rect rect;  // where the tile repeats, in points
    double opacity;
    std::vector<Rect> boxes;  // the redraw's clip in device pixels (none: the whole surface)
    bool translucentTarget;
    bool translucentTexel;
    bool tableApplies;  // whether the tabulated road takes it
};

constexpr double kWidth = 40, kHeight = 30;

Image grainTile(bool translucentTexel) {
    Image tile(16, 12, 1);
    for (int i = 0; i < 16 * 12; ++i) {
        const std::uint32_t r = std::uint32_t(i * 97 % 256), g = std::uint32_t(i * 31 % 256),
                            b = std::uint32_t(i * 211 % 256);
        tile.mutableData()[i] = 0xff000000u | r << 16 | g << 8 | b;
    }
    if (translucentTexel) tile.mutableData()[5 * 16 + 7] = 0x80402010u;
    return tile;
}

void drawBackdrop(CairoCanvas& canvas, bool translucent) {
    canvas.fill(
        Path::rect(Rect(0, 0, kWidth, kHeight)),
        Gradient::linear({{0, Color::srgb(0, 0.2, 1)}, {1, Color::srgb(1, 0.8, 0)}}, {0, 0}, {kWidth, kHeight}));
    if (translucent) {
        cairo_t* cr = cairo_create(canvas.surface());
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgba(cr, 0.2, 0.3, 0.4, 0.5);
        cairo_rectangle(cr, 7, 9, 1, 1);
        cairo_fill(cr);
        cairo_destroy(cr);
    }
}

// The redraw's clip, then the tile's rect in points, as the canvas sets them.
cairo_t* clippedContext(CairoCanvas& canvas, const OverlayCase& c) {
    cairo_t* cr = cairo_create(canvas.surface());
    for (const Rect& b : c.boxes) cairo_rectangle(cr, b.minX(), b.minY(), b.width(), b.height());
    if (!c.boxes.empty()) cairo_clip(cr);
    cairo_scale(cr, c.pixelScale, c.pixelScale);
    cairo_rectangle(cr, c.rect.minX(), c.rect.minY(), c.rect.width(), c.rect.height());
    cairo_clip(cr);
    return cr;
}

cairo_matrix_t tileMatrix(const OverlayCase& c) {
    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, -c.rect.minX(), -c.rect.minY());
    return m;
}

cairo_surface_t* surfaceOf(const Image& image) {
    return cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(image.data())), CAIRO_FORMAT_ARGB32,
        image.pixelWidth(), image.pixelHeight(), image.stride());
}

bool samePixels(const CairoCanvas& a, const CairoCanvas& b) {
    cairo_surface_flush(a.surface());
    cairo_surface_flush(b.surface());
    const int h = cairo_image_surface_get_height(a.surface()), stride = cairo_image_surface_get_stride(a.surface());
    return std::memcmp(cairo_image_surface_get_data(a.surface()), cairo_image_surface_get_data(b.surface()),
                       std::size_t(h) * std::size_t(stride)) == 0;
}

TEST(TiledOverlay, LandsCairosOwnPixelsOrDeclinesLeavingTheTargetAsItWas) {
    const std::vector<OverlayCase> cases{
        {"the whole surface, grain at the window's opacity",
         1,
         Rect(0, 0, kWidth, kHeight),
         0.07,
         {},
         false,
         false,
         true},
        {"redrawn boxes, tiles starting left of and above the surface",
         1,
         Rect(-5, -3, 50, 40),
         0.5,
         {Rect(2, 2, 10, 7), Rect(20, 5, 8, 20), Rect(30, 0, 10, 30)},
         false,
         false,
         true},
        {"fully opaque grain", 1, Rect(3, 4, 30, 20), 1, {}, false, false, true},
        {"a tile pixel per device pixel in a scaled canvas",
         2,
         Rect(0, 0, kWidth, kHeight),
         0.07,
         {},
         false,
         false,
         false},
        {"tiles starting half a pixel in", 1, Rect(0.5, 0, 30, 20), 0.07, {}, false, false, false},
        {"a clip box cutting pixels", 1, Rect(0, 0, kWidth, kHeight), 0.07, {Rect(2.5, 2, 10, 7)}, false, false, false},
        {"a translucent pixel under the grain", 1, Rect(0, 0, kWidth, kHeight), 0.07, {}, true, false, false},
        {"a translucent texel in the grain", 1, Rect(0, 0, kWidth, kHeight), 0.07, {}, false, true, false},
        {"a translucent texel outside the redrawn box",
         1,
         Rect(0, 0, kWidth, kHeight),
         0.07,
         {Rect(20, 20, 10, 5)},
         false,
         true,
         true},
    };
    for (const OverlayCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Image tile = grainTile(c.translucentTexel);
        cairo_surface_t* source = surfaceOf(tile);
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(source);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
        const cairo_matrix_t m = tileMatrix(c);
        cairo_pattern_set_matrix(pattern, &m);

        // Cairo's own road.
        CairoCanvas reference({kWidth, kHeight}, c.pixelScale, Appearance::light);
        drawBackdrop(reference, c.translucentTarget);
        cairo_t* cr = clippedContext(reference, c);
        cairo_set_source(cr, pattern);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVERLAY);
        cairo_paint_with_alpha(cr, c.opacity);
        cairo_destroy(cr);

        // The table's, or nothing where it declines.
        CairoCanvas tabled({kWidth, kHeight}, c.pixelScale, Appearance::light);
        drawBackdrop(tabled, c.translucentTarget);
        CairoCanvas untouched({kWidth, kHeight}, c.pixelScale, Appearance::light);
        drawBackdrop(untouched, c.translucentTarget);
        cr = clippedContext(tabled, c);
        const bool applied = cairo_detail::overlayTiled(cr, source, m, c.opacity);
        cairo_destroy(cr);
        EXPECT_EQ(applied, c.tableApplies);
        EXPECT_TRUE(samePixels(tabled, applied ? reference : untouched));

        // Through the canvas, whichever road it takes.
        CairoCanvas canvas({kWidth, kHeight}, c.pixelScale, Appearance::light);
        drawBackdrop(canvas, c.translucentTarget);
        canvas.save();
        if (!c.boxes.empty()) {
            Path boxes;
            for (const Rect& b : c.boxes)
                boxes.append(Path::rect(Rect(b.minX() / c.pixelScale, b.minY() / c.pixelScale, b.width() / c.pixelScale,
                                             b.height() / c.pixelScale)));
            canvas.clip(boxes);
        }
        canvas.drawTiledImage(tile, c.rect, c.opacity, BlendMode::overlay);
        canvas.restore();
        EXPECT_TRUE(samePixels(canvas, reference));

        cairo_pattern_destroy(pattern);
        cairo_surface_destroy(source);
    }
}

// Every level of a tile channel over every level of the target's, at opacities
// whose mask level Cairo rounds either way, lands as Cairo draws it.
TEST(TiledOverlay, EveryPairOfLevelsLandsAsCairoDrawsIt) {
    // The tile's rows run through the levels, the target's columns too, each channel
    // apart so that no channel stands in for another.
    Image tile(256, 256, 1);
    for (std::uint32_t y = 0; y < 256; ++y)
        for (std::uint32_t x = 0; x < 256; ++x)
            tile.mutableData()[y * 256 + x] = 0xff000000u | y << 16 | (255 - y) << 8 | ((y + x) & 0xff);
    auto backdrop = [](CairoCanvas& canvas) {
        cairo_surface_flush(canvas.surface());
        auto* px = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(canvas.surface()));
        const int stride = cairo_image_surface_get_stride(canvas.surface()) / 4;
        for (std::uint32_t y = 0; y < 256; ++y)
            for (std::uint32_t x = 0; x < 256; ++x)
                px[y * stride + x] = 0xff000000u | x << 16 | ((x * 7 + y) & 0xff) << 8 | (255 - x);
        cairo_surface_mark_dirty(canvas.surface());
    };
    for (const double opacity : {0.07, 0.5, 0.77}) {
        SCOPED_TRACE(opacity);
        cairo_surface_t* source = surfaceOf(tile);
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(source);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
        CairoCanvas reference({256, 256}, 1, Appearance::light);
        backdrop(reference);
        cairo_t* cr = cairo_create(reference.surface());
        cairo_set_source(cr, pattern);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVERLAY);
        cairo_paint_with_alpha(cr, opacity);
        cairo_destroy(cr);
        CairoCanvas canvas({256, 256}, 1, Appearance::light);
        backdrop(canvas);
        cr = cairo_create(canvas.surface());
        cairo_matrix_t m;
        cairo_matrix_init_identity(&m);
        EXPECT_TRUE(cairo_detail::overlayTiled(cr, source, m, opacity));
        cairo_destroy(cr);
        EXPECT_TRUE(samePixels(canvas, reference));
        cairo_pattern_destroy(pattern);
        cairo_surface_destroy(source);
    }
}

}  // namespace
}  // namespace sivo
