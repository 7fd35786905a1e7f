#include "platform/graphics/TiledOverlay.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/graphics/WideLanes.h"

namespace sivo::cairo_detail {

namespace {

// How pixman joins an opaque tile channel `s` to an opaque target channel `d` with
// the overlay blend, the tile's alpha taken down to `m` by the opacity: its own
// integer steps, each of them kept within 16 bits (the sums wrap there, and the
// result lies within 0…255·255, so they wrap back), which vectorises.
struct OverlaySteps {
    std::uint16_t m, keep, full;  // m; 255 - m; 255 · m
};

inline std::uint16_t overlayStep(std::uint16_t s, std::uint16_t d, const OverlaySteps& k) {
    // s · m / 255 rounded as pixman rounds.
    const std::uint16_t t = static_cast<std::uint16_t>(s * k.m + 0x80);
    const std::uint16_t sm = static_cast<std::uint16_t>((t + (t >> 8)) >> 8);
    // (1 - αs)·d plus the overlay term: 2·s·d below the middle, the screen above it.
    const std::uint16_t low = static_cast<std::uint16_t>(d * (k.keep + 2 * sm));
    const std::uint16_t high =
        static_cast<std::uint16_t>(k.keep * d + k.full - 2 * (255 - d) * static_cast<std::uint16_t>(k.m - sm));
    const std::uint16_t r = static_cast<std::uint16_t>((2 * d < 255 ? low : high) + 0x80);
    return static_cast<std::uint16_t>((r + (r >> 8)) >> 8);
}

#if defined(__x86_64__) && defined(__GNUC__)
// Sixteen channels at a time in 16-bit lanes of the wide registers, where the
// machine has them: the grain over a moving glow is most of a settings frame, and
// pixman's own steps then take half the time of looking each channel up.
typedef std::uint16_t Lanes __attribute__((vector_size(32)));
typedef std::uint8_t Bytes __attribute__((vector_size(16)));

__attribute__((target("avx2"))) void overlaySpan(std::uint8_t* target, const std::uint8_t* tile, int bytes,
                                                 OverlaySteps k) {
    const Lanes m = Lanes{} + k.m, keep = Lanes{} + k.keep, full = Lanes{} + k.full;
    int i = 0;
    for (; i + 16 <= bytes; i += 16) {
        Bytes sb, db;
        std::memcpy(&sb, tile + i, 16);
        std::memcpy(&db, target + i, 16);
        const Lanes s = __builtin_convertvector(sb, Lanes), d = __builtin_convertvector(db, Lanes);
        // overlayStep's steps, lane by lane.
        const Lanes t = s * m + 0x80;
        const Lanes sm = (t + (t >> 8)) >> 8;
        const Lanes low = d * (keep + 2 * sm);
        const Lanes high = keep * d + full - 2 * (255 - d) * (m - sm);
        Lanes r = (2 * d < 255 ? low : high) + 0x80;
        r = (r + (r >> 8)) >> 8;
        const Bytes out = __builtin_convertvector(r, Bytes);
        std::memcpy(target + i, &out, 16);
    }
    for (; i < bytes; ++i) target[i] = static_cast<std::uint8_t>(overlayStep(tile[i], target[i], k));
}

// The AND of every word of both runs, eight at a time.
__attribute__((target("avx2"))) std::uint32_t opaqueWide(const std::uint32_t* target, const std::uint32_t* tile,
                                                         int count) {
    typedef std::uint32_t Words __attribute__((vector_size(32)));
    Words all = Words{} + 0xffffffffu;
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        Words a, b;
        std::memcpy(&a, target + i, 32);
        std::memcpy(&b, tile + i, 32);
        all &= a & b;
    }
    std::uint32_t one = 0xffffffffu;
    for (int k = 0; k < 8; ++k) one &= all[k];
    for (; i < count; ++i) one &= target[i] & tile[i];
    return one;
}

#else
void overlaySpan(std::uint8_t*, const std::uint8_t*, int, OverlaySteps) {}
std::uint32_t opaqueWide(const std::uint32_t*, const std::uint32_t*, int) { return 0; }
#endif

std::uint32_t opaqueSpan(const std::uint32_t* target, const std::uint32_t* tile, int count) {
    if (wideLanes()) return opaqueWide(target, tile, count);
    std::uint32_t all = 0xffffffffu;
    for (int i = 0; i < count; ++i) all &= target[i] & tile[i];
    return all;
}

// One channel of an opaque target `d` after a tile channel `s` was joined to it by
// Cairo itself (the same operator, opacity and sampling as the slow path): every
// channel of the blend depends only on its own two values once both are opaque.
// Kept as pixman's steps where those give every one of the 256 × 256 results for
// this opacity (with some `m`), else as the table of them.
struct OverlayBlend {
    std::optional<OverlaySteps> steps;
    std::vector<std::uint8_t> table;  // result[s * 256 + d]
};

const OverlayBlend& overlayBlend(double opacity) {
    static std::mutex lock;
    static auto* blends = new std::map<double, OverlayBlend>();  // for the process
    std::lock_guard<std::mutex> hold(lock);
    auto it = blends->find(opacity);
    if (it != blends->end()) return it->second;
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
    OverlayBlend blend;
    blend.table.resize(256 * 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) blend.table[std::size_t(y * 256 + x)] = std::uint8_t(t[y * ts + x] >> 16);
    cairo_surface_destroy(source);
    cairo_surface_destroy(target);
    // Cairo hands pixman the opacity as a mask level near opacity · 255.
    const int near = static_cast<int>(std::lround(opacity * 255));
    for (int m = std::max(0, near - 3); m <= std::min(255, near + 3) && !blend.steps; ++m) {
        const OverlaySteps k{std::uint16_t(m), std::uint16_t(255 - m), std::uint16_t(255 * m)};
        bool all = true;
        for (int sv = 0; sv < 256 && all; ++sv)
            for (int dv = 0; dv < 256 && all; ++dv)
                all = overlayStep(std::uint16_t(sv), std::uint16_t(dv), k) == blend.table[std::size_t(sv * 256 + dv)];
        if (all) blend.steps = k;
    }
    return blends->emplace(opacity, std::move(blend)).first->second;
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
    // Each row of a box in runs that meet one stretch of a tile row.
    const auto eachRun = [&](const Box& b, int y, const auto& run) {
        const std::uint32_t* tileRow = tilePx + std::ptrdiff_t(wrap(y + shiftY, th)) * tstride;
        std::uint32_t* row = px + std::ptrdiff_t(y) * stride;
        int tx = wrap(b.x0 + shiftX, tw);
        for (int x = b.x0; x < b.x1;) {
            const int n = std::min(b.x1 - x, tw - tx);
            run(row + x, tileRow + tx, n);
            x += n;
            tx = 0;
        }
    };
    // Every pixel it would write and every texel it would read opaque, checked
    // first (as much work as the clip covers, not the tile): nothing is written otherwise.
    std::uint32_t all = 0xffffffffu;
    for (const Box& b : boxes)
        for (int y = b.y0; y < b.y1 && all >> 24 == 0xff; ++y)
            eachRun(b, y, [&](std::uint32_t* row, const std::uint32_t* tileRun, int n) {
                all &= opaqueSpan(row, tileRun, n);
            });
    if (all >> 24 != 0xff) return false;
    const OverlayBlend& blend = overlayBlend(opacity);
    const std::uint8_t* table = blend.table.data();
    for (const Box& b : boxes)
        for (int y = b.y0; y < b.y1; ++y)
            eachRun(b, y, [&](std::uint32_t* row, const std::uint32_t* tileRun, int n) {
                if (blend.steps && wideLanes()) {
                    // The alpha bytes too: 255 over 255 gives 255.
                    overlaySpan(reinterpret_cast<std::uint8_t*>(row), reinterpret_cast<const std::uint8_t*>(tileRun),
                                4 * n, *blend.steps);
                    return;
                }
                for (int i = 0; i < n; ++i) {
                    const std::uint32_t s = tileRun[i], d = row[i];
                    const std::uint32_t r = table[((s >> 16) & 0xff) << 8 | ((d >> 16) & 0xff)];
                    const std::uint32_t g = table[((s >> 8) & 0xff) << 8 | ((d >> 8) & 0xff)];
                    const std::uint32_t bl = table[(s & 0xff) << 8 | (d & 0xff)];
                    row[i] = 0xff000000u | r << 16 | g << 8 | bl;
                }
            });
    for (const Box& b : boxes) cairo_surface_mark_dirty_rectangle(target, b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
    return true;
}

}  // namespace sivo::cairo_detail
