#include "platform/graphics/TiledOverlay.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace sivo::cairo_detail {

namespace {

// result[s * 256 + d]: one channel of an opaque target `d` after a tile channel `s`
// was joined to it by Cairo itself (the same operator, opacity and sampling as the
// slow path): every channel of the blend depends only on its own two values once
// both are opaque.
const std::vector<std::uint8_t>& overlayTable(double opacity) {
    static std::mutex lock;
    static auto* tables = new std::map<double, std::vector<std::uint8_t>>();  // for the process
    std::lock_guard<std::mutex> hold(lock);
    auto it = tables->find(opacity);
    if (it != tables->end()) return it->second;
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 256, 256);
    cairo_surface_t* source = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 256, 256);
    auto* t = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(target));
    auto* s = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(source));
    const int ts = cairo_image_surface_get_stride(target) / 4, ss = cairo_image_surface_get_stride(source) / 4;
    for (std::uint32_t y = 0; y < 256; ++y)
        for (std::uint32_t x = 0; x < 256; ++x) {
            t[y * ts + x] = 0xff000000u | x * 0x010101u;
            s[y * ss + x] = 0xff000000u | y * 0x010101u;
        }
    cairo_surface_mark_dirty(target);
    cairo_surface_mark_dirty(source);
    cairo_t* cr = cairo_create(target);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(source);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, 0, 0, 256, 256);
    cairo_clip(cr);
    cairo_set_source(cr, pattern);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVERLAY);
    cairo_paint_with_alpha(cr, opacity);
    cairo_destroy(cr);
    cairo_pattern_destroy(pattern);
    cairo_surface_flush(target);
    std::vector<std::uint8_t> table(256 * 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) table[std::size_t(y * 256 + x)] = std::uint8_t(t[y * ts + x] >> 16);
    cairo_surface_destroy(source);
    cairo_surface_destroy(target);
    return tables->emplace(opacity, std::move(table)).first->second;
}

bool whole(double v) { return std::abs(v - std::round(v)) < 1e-6; }

}  // namespace

bool overlayTiled(cairo_t* cr, cairo_surface_t* tile, const cairo_matrix_t& patternMatrix, double opacity) {
    if (!(opacity > 0 && opacity <= 1)) return false;
    cairo_surface_t* target = cairo_get_group_target(cr);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32 ||
        cairo_surface_get_type(tile) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(tile) != CAIRO_FORMAT_ARGB32)
        return false;
    double sx = 0, sy = 0, ox = 0, oy = 0;
    cairo_surface_get_device_scale(target, &sx, &sy);
    cairo_surface_get_device_offset(target, &ox, &oy);
    if (sx != 1 || sy != 1 || ox != 0 || oy != 0) return false;
    // Device pixels to tile pixels: a whole-pixel shift and nothing else.
    cairo_matrix_t toTile;
    cairo_get_matrix(cr, &toTile);
    if (cairo_matrix_invert(&toTile) != CAIRO_STATUS_SUCCESS) return false;
    cairo_matrix_multiply(&toTile, &toTile, &patternMatrix);
    if (std::abs(toTile.xx - 1) > 1e-9 || std::abs(toTile.yy - 1) > 1e-9 || toTile.xy != 0 || toTile.yx != 0 ||
        !whole(toTile.x0) || !whole(toTile.y0))
        return false;
    const long shiftX = std::lround(toTile.x0), shiftY = std::lround(toTile.y0);
    // The clip as whole device pixels.
    cairo_save(cr);
    cairo_identity_matrix(cr);
    std::unique_ptr<cairo_rectangle_list_t, void (*)(cairo_rectangle_list_t*)> clip(cairo_copy_clip_rectangle_list(cr),
                                                                                    cairo_rectangle_list_destroy);
    cairo_restore(cr);
    if (clip->status != CAIRO_STATUS_SUCCESS) return false;
    const int width = cairo_image_surface_get_width(target), height = cairo_image_surface_get_height(target);
    struct Box {
        int x0, y0, x1, y1;
    };
    std::vector<Box> boxes;
    for (int i = 0; i < clip->num_rectangles; ++i) {
        const cairo_rectangle_t& r = clip->rectangles[i];
        if (!whole(r.x) || !whole(r.y) || !whole(r.width) || !whole(r.height)) return false;
        const int x0 = std::max(0, int(std::lround(r.x))), y0 = std::max(0, int(std::lround(r.y)));
        const int x1 = std::min(width, int(std::lround(r.x + r.width)));
        const int y1 = std::min(height, int(std::lround(r.y + r.height)));
        if (x1 > x0 && y1 > y0) boxes.push_back({x0, y0, x1, y1});
    }
    cairo_surface_flush(tile);
    cairo_surface_flush(target);
    const int tw = cairo_image_surface_get_width(tile), th = cairo_image_surface_get_height(tile);
    const int tstride = cairo_image_surface_get_stride(tile) / 4, stride = cairo_image_surface_get_stride(target) / 4;
    const auto* tilePx = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(tile));
    auto* px = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(target));
    if (tw <= 0 || th <= 0 || !tilePx || !px) return false;
    const auto wrap = [](long v, int n) { return int(((v % n) + n) % n); };
    // Every pixel it would write and every texel it would read opaque, checked
    // first (as much work as the clip covers, not the tile): nothing is written otherwise.
    for (const Box& b : boxes)
        for (int y = b.y0; y < b.y1; ++y) {
            const std::uint32_t* tileRow = tilePx + std::ptrdiff_t(wrap(y + shiftY, th)) * tstride;
            const std::uint32_t* row = px + std::ptrdiff_t(y) * stride;
            std::uint32_t all = 0xffffffffu;
            int tx = wrap(b.x0 + shiftX, tw);
            for (int x = b.x0; x < b.x1; ++x) {
                all &= row[x] & tileRow[tx];
                if (++tx == tw) tx = 0;
            }
            if (all >> 24 != 0xff) return false;
        }
    const std::uint8_t* table = overlayTable(opacity).data();
    for (const Box& b : boxes)
        for (int y = b.y0; y < b.y1; ++y) {
            const std::uint32_t* tileRow = tilePx + std::ptrdiff_t(wrap(y + shiftY, th)) * tstride;
            std::uint32_t* row = px + std::ptrdiff_t(y) * stride;
            int tx = wrap(b.x0 + shiftX, tw);
            for (int x = b.x0; x < b.x1; ++x) {
                const std::uint32_t s = tileRow[tx], d = row[x];
                const std::uint32_t r = table[((s >> 16) & 0xff) << 8 | ((d >> 16) & 0xff)];
                const std::uint32_t g = table[((s >> 8) & 0xff) << 8 | ((d >> 8) & 0xff)];
                const std::uint32_t bl = table[(s & 0xff) << 8 | (d & 0xff)];
                row[x] = 0xff000000u | r << 16 | g << 8 | bl;
                if (++tx == tw) tx = 0;
            }
        }
    for (const Box& b : boxes) cairo_surface_mark_dirty_rectangle(target, b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
    return true;
}

}  // namespace sivo::cairo_detail
