#include "platform/graphics/CairoCanvas.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "platform/graphics/BoxBlur.h"
#include "platform/graphics/DrawingCache.h"
#include "platform/graphics/DrawingKey.h"
#include "platform/graphics/DrawingTeam.h"
#include "platform/graphics/RichTextLayout.h"
#include "platform/graphics/ShadowMask.h"
#include "platform/graphics/TiledOverlay.h"
#include "platform/graphics/WideLanes.h"

namespace sivo {

namespace {

// The device box (min x, min y, max x, max y) of the user rectangle from (x0, y0)
// to (x1, y1) under the current transform.
struct DeviceBox {
    double minX, minY, maxX, maxY;
};
DeviceBox deviceBoxOf(cairo_t* cr, double x0, double y0, double x1, double y1) {
    double corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    DeviceBox box{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (auto& c : corners) {
        cairo_user_to_device(cr, &c[0], &c[1]);
        box.minX = std::min(box.minX, c[0]), box.maxX = std::max(box.maxX, c[0]);
        box.minY = std::min(box.minY, c[1]), box.maxY = std::max(box.maxY, c[1]);
    }
    return box;
}

void addPath(cairo_t* cr, const Path& path) {
    cairo_new_path(cr);
    for (const auto& e : path.elements()) {
        switch (e.op) {
            case Path::Op::move: cairo_move_to(cr, e.p.x, e.p.y); break;
            case Path::Op::line: cairo_line_to(cr, e.p.x, e.p.y); break;
            case Path::Op::curve: cairo_curve_to(cr, e.c1.x, e.c1.y, e.c2.x, e.c2.y, e.p.x, e.p.y); break;
            case Path::Op::close: cairo_close_path(cr); break;
        }
    }
}

// atan2 within about 0.0015 radians (a 4000th of a turn), enough for a colour ramp
// of 1024 steps and several times cheaper than the library's.
double fastAtan2(double y, double x) {
    const double ax = std::abs(x), ay = std::abs(y);
    if (ax == 0 && ay == 0) return 0;
    const double a = std::min(ax, ay) / std::max(ax, ay);
    const double s = a * a;
    double r = ((-0.0464964749 * s + 0.15931422) * s - 0.327622764) * s * a + a;
    if (ay > ax) r = 1.57079637 - r;
    if (x < 0) r = 3.14159274 - r;
    return y < 0 ? -r : r;
}

// Cairo's operator for a blend mode; plus darker has none and is done on the pixels
// (see CairoCanvas::compositePlusDarker), so it never reaches Cairo.
cairo_operator_t operatorFor(BlendMode blend) {
    switch (blend) {
        case BlendMode::normal: return CAIRO_OPERATOR_OVER;
        case BlendMode::multiply: return CAIRO_OPERATOR_MULTIPLY;
        case BlendMode::screen: return CAIRO_OPERATOR_SCREEN;
        case BlendMode::overlay: return CAIRO_OPERATOR_OVERLAY;
        case BlendMode::softLight: return CAIRO_OPERATOR_SOFT_LIGHT;
        case BlendMode::plusLighter: return CAIRO_OPERATOR_ADD;
        case BlendMode::plusDarker: return CAIRO_OPERATOR_OVER;
    }
    return CAIRO_OPERATOR_OVER;
}

void setColor(cairo_t* cr, const Color& color, Appearance appearance) {
    const Rgba c = color.resolve(appearance);
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

// The table of a gradient's ramp, 1024 premultiplied steps. Kept by its resolved
// stops: the same few gradients are painted over and over (every key cap's), and
// the table costs more than many of the fills it serves.
const std::array<uint32_t, 1024>& rampFor(const Gradient& gradient, Appearance appearance) {
    constexpr int kSteps = 1024;
    thread_local std::vector<double> key;
    key.clear();
    for (const auto& stop : gradient.stops) {
        Rgba c = stop.color.resolve(appearance);
        c.a = std::clamp(c.a * gradient.opacity, 0.0, 1.0);
        key.insert(key.end(), {stop.location, c.r, c.g, c.b, c.a});
    }
    thread_local std::unordered_map<std::string, std::array<uint32_t, kSteps>> kept;
    std::string name(reinterpret_cast<const char*>(key.data()), key.size() * sizeof(double));
    if (auto found = kept.find(name); found != kept.end()) return found->second;
    // A bound on what a long session keeps (256 tables, 1 MB).
    if (kept.size() >= 256) kept.clear();
    std::array<uint32_t, kSteps>& ramp = kept[std::move(name)];
    if (key.empty()) {
        ramp.fill(0u);
        return ramp;
    }
    // The stops resolved once, then walked along the table.
    const auto stop = [](std::size_t i) {
        const double* s = key.data() + i * 5;
        return std::pair<double, Rgba>{s[0], Rgba{s[1], s[2], s[3], s[4]}};
    };
    const std::size_t count = key.size() / 5;
    std::size_t next = 0;
    for (int i = 0; i < kSteps; ++i) {
        const double t = static_cast<double>(i) / (kSteps - 1);
        while (next < count && stop(next).first < t) ++next;
        Rgba c;
        if (next == 0)
            c = stop(0).second;
        else if (next == count)
            c = stop(count - 1).second;
        else {
            const auto [l0, a] = stop(next - 1);
            const auto [l1, b] = stop(next);
            const double k = l1 > l0 ? (t - l0) / (l1 - l0) : 1;
            c = {a.r + (b.r - a.r) * k, a.g + (b.g - a.g) * k, a.b + (b.b - a.b) * k, a.a + (b.a - a.a) * k};
        }
        auto byte = [&](double v) { return static_cast<uint32_t>(std::clamp(v * c.a, 0.0, 1.0) * 255 + 0.5); };
        ramp[static_cast<std::size_t>(i)] = byte(1) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
    }
    return ramp;
}

#if defined(__x86_64__) && defined(__GNUC__)
// A linear ramp's span four pixels at a time where the processor has AVX2, in the
// same steps as the loop in setGradientSource (AVX2 alone fuses no multiply into an
// add): every pixel takes the same entry. `ramp` has `top` + 1 entries; returns
// where it stopped.
__attribute__((target("avx2"))) int linearSpanWide(std::uint32_t* row, int i0, int i1, int ox, Point at, Vector step,
                                                   Point a, Vector axis, double axisLength2, const std::uint32_t* ramp,
                                                   int top) {
    const __m256d lanes = _mm256_setr_pd(0, 1, 2, 3);
    const __m256d x0 = _mm256_set1_pd(at.x), y0 = _mm256_set1_pd(at.y);
    const __m256d ux = _mm256_set1_pd(step.dx), uy = _mm256_set1_pd(step.dy);
    const __m256d ax = _mm256_set1_pd(a.x), ay = _mm256_set1_pd(a.y);
    const __m256d axisX = _mm256_set1_pd(axis.dx), axisY = _mm256_set1_pd(axis.dy);
    const __m256d length2 = _mm256_set1_pd(axisLength2), zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1);
    const __m256d last = _mm256_set1_pd(top), half = _mm256_set1_pd(0.5);
    int i = i0;
    for (; i + 4 <= i1; i += 4) {
        const __m256d n = _mm256_add_pd(_mm256_set1_pd(ox + i), lanes);
        const __m256d x = _mm256_add_pd(x0, _mm256_mul_pd(n, ux)), y = _mm256_add_pd(y0, _mm256_mul_pd(n, uy));
        const __m256d t = _mm256_div_pd(
            _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(x, ax), axisX), _mm256_mul_pd(_mm256_sub_pd(y, ay), axisY)),
            length2);
        const __m256d clamped = _mm256_min_pd(_mm256_max_pd(t, zero), one);
        const __m128i index = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(clamped, last), half));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i),
                         _mm_i32gather_epi32(reinterpret_cast<const int*>(ramp), index, 4));
    }
    return i;
}
#else
int linearSpanWide(std::uint32_t*, int i0, int, int, Point, Vector, Point, Vector, double, const std::uint32_t*, int) {
    return i0;
}
#endif

// The box of `rect`'s corners in device coordinates (under `cr`'s matrix): min x, min
// y, max x, max y; none past any size a surface has.
std::optional<std::array<double, 4>> deviceBox(cairo_t* cr, const Rect& rect) {
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (const Point corner : {Point{rect.minX(), rect.minY()}, Point{rect.maxX(), rect.minY()},
                               Point{rect.minX(), rect.maxY()}, Point{rect.maxX(), rect.maxY()}}) {
        double x = corner.x, y = corner.y;
        cairo_user_to_device(cr, &x, &y);
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    if (!(maxX - minX < 1e6) || !(maxY - minY < 1e6)) return std::nullopt;
    return std::array<double, 4>{minX, minY, maxX, maxY};
}

// pixman's multiply of two bytes, rounded: (a·b + 128) · 257 >> 16.
inline std::uint32_t mulUn8(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t t = a * b + 0x80;
    return (t + (t >> 8)) >> 8;
}

// The premultiplied pixel `s` over `d` through a mask byte `m`, in the steps pixman
// takes: `s` and its alpha times the mask, then over the pixel with a saturating add.
inline std::uint32_t overThrough(std::uint32_t s, std::uint32_t m, std::uint32_t d) {
    const std::uint32_t inverse = 255 - mulUn8(s >> 24, m);
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const std::uint32_t c = mulUn8(s >> shift & 0xff, m) + mulUn8(d >> shift & 0xff, inverse);
        out |= std::min<std::uint32_t>(c, 255) << shift;
    }
    return out;
}

// Screen as pixman's general combiner takes it, `s` times the mask first: per channel
// (alpha too) 255·s + 255·d − s·d over 255, which is 255 − (255 − s)(255 − d)/255.
inline std::uint32_t screenThrough(std::uint32_t s, std::uint32_t m, std::uint32_t d) {
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= (255 - mulUn8(255 - mulUn8(s >> shift & 0xff, m), 255 - (d >> shift & 0xff))) << shift;
    return out;
}

// Multiply and overlay as pixman's general combiners take them, `s` times the mask
// first. Multiply per channel: s·(1 − da) + d·(1 − sa), each product rounded, plus
// s·d, with saturating adds.
inline std::uint32_t multiplyThrough(std::uint32_t s, std::uint32_t m, std::uint32_t d) {
    std::uint32_t sm[4], dc[4];
    for (int k = 0; k < 4; ++k) sm[k] = mulUn8(s >> (8 * k) & 0xff, m), dc[k] = d >> (8 * k) & 0xff;
    std::uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        const std::uint32_t sides =
            std::min<std::uint32_t>(mulUn8(sm[k], 255 - dc[3]) + mulUn8(dc[k], 255 - sm[3]), 255);
        out |= std::min<std::uint32_t>(sides + mulUn8(dc[k], sm[k]), 255) << (8 * k);
    }
    return out;
}

// Overlay in whole products over 255·255, divided once at the end: alpha
// 255·(sa + da) − sa·da; a channel (1 − sa)·d + (1 − da)·s plus 2·s·d where the
// backdrop is dark (2d < da), else sa·da − 2·(da − d)·(sa − s).
inline std::uint32_t overlayThrough(std::uint32_t s, std::uint32_t m, std::uint32_t d) {
    int sm[4], dc[4];
    for (int k = 0; k < 4; ++k)
        sm[k] = static_cast<int>(mulUn8(s >> (8 * k) & 0xff, m)), dc[k] = static_cast<int>(d >> (8 * k) & 0xff);
    const int sa = sm[3], da = dc[3];
    auto divide = [](int v) {
        const auto t = static_cast<std::uint32_t>(std::clamp(v, 0, 255 * 255)) + 0x80;
        return (t + (t >> 8)) >> 8;
    };
    std::uint32_t out = divide(255 * da + 255 * sa - sa * da) << 24;
    for (int k = 0; k < 3; ++k) {
        const int blend = 2 * dc[k] < da ? 2 * sm[k] * dc[k] : sa * da - 2 * (da - dc[k]) * (sa - sm[k]);
        out |= divide((255 - sa) * dc[k] + (255 - da) * sm[k] + blend) << (8 * k);
    }
    return out;
}

// A row of `count` source pixels multiplied or overlaid onto the row's pixels
// through a row of coverage bytes; a clear source or coverage leaves a pixel as is.
void blendThroughCoverageRow(std::uint32_t* row, const std::uint32_t* source, const std::uint8_t* coverage, int count,
                             bool overlay) {
    for (int i = 0; i < count; ++i)
        if (coverage[i] && source[i])
            row[i] = overlay ? overlayThrough(source[i], coverage[i], row[i])
                             : multiplyThrough(source[i], coverage[i], row[i]);
}

// `colour` (premultiplied) over a row of `count` pixels through a row of mask bytes.
void overThroughMask(std::uint32_t* row, const std::uint8_t* mask, int from, int count, std::uint32_t colour) {
    for (int i = from; i < count; ++i)
        if (mask[i]) row[i] = overThrough(colour, mask[i], row[i]);
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) inline __m256i mulUn8Wide(__m256i a, __m256i b) {
    return _mm256_mulhi_epu16(_mm256_adds_epu16(_mm256_mullo_epi16(a, b), _mm256_set1_epi16(0x80)),
                              _mm256_set1_epi16(0x101));
}

// Each pixel's alpha in its four 16-bit lanes.
__attribute__((target("avx2"))) inline __m256i alphas(__m256i v) {
    return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(v, 0xff), 0xff);
}

// Eight pixels at `row` and a source times eight mask bytes, in 16-bit lanes.
struct EightLanes {
    __m256i sLo, sHi, dLo, dHi;
};

// The source's channels come in 16-bit lanes, unpacked as the pixels are (`low`,
// `high`).
__attribute__((target("avx2"), always_inline)) inline EightLanes eightLanes(const std::uint32_t* row, __m256i low,
                                                                            __m256i high, const std::uint8_t* mask) {
    const __m256i zero = _mm256_setzero_si256();
    // Each pixel's mask byte in its four channels.
    const __m256i m = _mm256_mullo_epi32(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(mask))),
                                         _mm256_set1_epi32(0x01010101));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
    return {mulUn8Wide(low, _mm256_unpacklo_epi8(m, zero)), mulUn8Wide(high, _mm256_unpackhi_epi8(m, zero)),
            _mm256_unpacklo_epi8(d, zero), _mm256_unpackhi_epi8(d, zero)};
}

// Eight pixels at `row` under a source as eightLanes takes it, through eight mask
// bytes, as overThrough does.
__attribute__((target("avx2"), always_inline)) inline void overThroughEight(std::uint32_t* row, __m256i low,
                                                                            __m256i high, const std::uint8_t* mask) {
    const __m256i ff = _mm256_set1_epi16(0xff);
    const EightLanes l = eightLanes(row, low, high, mask);
    const __m256i lo = _mm256_adds_epu16(l.sLo, mulUn8Wide(l.dLo, _mm256_xor_si256(alphas(l.sLo), ff)));
    const __m256i hi = _mm256_adds_epu16(l.sHi, mulUn8Wide(l.dHi, _mm256_xor_si256(alphas(l.sHi), ff)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row), _mm256_packus_epi16(lo, hi));
}

// Eight pixels at `row` screened with a source as eightLanes takes it, as
// screenThrough does.
__attribute__((target("avx2"), always_inline)) inline void screenThroughEight(std::uint32_t* row, __m256i low,
                                                                              __m256i high, const std::uint8_t* mask) {
    const __m256i ff = _mm256_set1_epi16(0xff);
    const EightLanes l = eightLanes(row, low, high, mask);
    const __m256i lo = _mm256_xor_si256(mulUn8Wide(_mm256_xor_si256(l.sLo, ff), _mm256_xor_si256(l.dLo, ff)), ff);
    const __m256i hi = _mm256_xor_si256(mulUn8Wide(_mm256_xor_si256(l.sHi, ff), _mm256_xor_si256(l.dHi, ff)), ff);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row), _mm256_packus_epi16(lo, hi));
}

// overThroughMask eight pixels at a time; returns where it stopped.
__attribute__((target("avx2"))) int overThroughMaskWide(std::uint32_t* row, const std::uint8_t* mask, int count,
                                                        std::uint32_t colour) {
    // The colour's channels in 16-bit lanes, two pixels' worth a 128-bit lane.
    const __m256i src = _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(colour)), _mm256_setzero_si256());
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t bytes;
        std::memcpy(&bytes, mask + i, sizeof bytes);
        if (bytes) overThroughEight(row + i, src, src, mask + i);
    }
    return i;
}
#else
int overThroughMaskWide(std::uint32_t*, const std::uint8_t*, int, std::uint32_t) { return 0; }
#endif

// The premultiplied pixel cairo makes of `c` (through 16-bit channels).
std::uint32_t colourPixel(const Rgba& c) {
    thread_local Rgba last{-1, -1, -1, -1};
    thread_local std::uint32_t pixel = 0;
    if (c == last) return pixel;
    cairo_surface_t* one = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(one);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(one);
    std::memcpy(&pixel, cairo_image_surface_get_data(one), sizeof pixel);
    cairo_surface_destroy(one);
    last = c;
    return pixel;
}

// The pixels of `cr`'s target where our own loops lay drawings down as pixman would:
// AVX2, an ARGB32 image at a whole device offset, an operator they know (OVER, and
// for some callers SCREEN, MULTIPLY or OVERLAY), and a clip of whole-pixel rectangles
// (or, for callers that lay through its coverage, the box around a shaped one).
struct WideTarget {
    cairo_surface_t* surface = nullptr;
    cairo_operator_t op = CAIRO_OPERATOR_OVER;
    unsigned char* data = nullptr;
    int stride = 0, width = 0, height = 0, ox = 0, oy = 0;
    std::vector<std::array<int, 4>> boxes;  // the clip's, in device pixels: x0, y0, x1, y1

    // Each row of the clip's boxes that meets the device pixels [x0, x1) × [y0, y1)
    // and the surface: lay(row's first pixel, its device x, device y, pixels).
    template <typename Lay>
    void eachRow(int x0, int y0, int x1, int y1, Lay&& lay) const {
        for (const auto& b : boxes) {
            const int bx0 = std::max({b[0], x0, -ox}), by0 = std::max({b[1], y0, -oy});
            const int bx1 = std::min({b[2], x1, width - ox}), by1 = std::min({b[3], y1, height - oy});
            for (int y = by0; y < by1 && bx0 < bx1; ++y)
                lay(reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y + oy) * stride) + bx0 + ox,
                    bx0, y, bx1 - bx0);
        }
    }
};

// Whether a clip's rectangles (device space) are all whole pixels: cairo lays a
// drawing through them without a mask.
bool wholePixelBoxes(const cairo_rectangle_list_t* clip) {
    if (clip->status != CAIRO_STATUS_SUCCESS) return false;
    for (int k = 0; k < clip->num_rectangles; ++k) {
        const cairo_rectangle_t& r = clip->rectangles[k];
        if (r.x != std::floor(r.x) || r.y != std::floor(r.y) || r.width != std::floor(r.width) ||
            r.height != std::floor(r.height))
            return false;
    }
    return true;
}

// False where the target or the clip is not one our loops lay onto (with `screenToo`,
// a SCREEN operator is one they lay with; with `blendsToo`, MULTIPLY and OVERLAY).
// With `shapedClip`, under those (which pixman lays on its slow road) a clip that is
// not rectangles is taken too, as the box of its extents, and `*shapedClip` says so;
// with `shapedOver` under OVER too (the caller lays through the clip's coverage).
bool wideTarget(cairo_t* cr, WideTarget& t, bool screenToo = false, bool* shapedClip = nullptr, bool shapedOver = false,
                bool blendsToo = false) {
    const cairo_operator_t op = cairo_get_operator(cr);
    const bool blend = op == CAIRO_OPERATOR_MULTIPLY || op == CAIRO_OPERATOR_OVERLAY;
    if (!wideLanes() ||
        (op != CAIRO_OPERATOR_OVER && !(screenToo && op == CAIRO_OPERATOR_SCREEN) && !(blendsToo && blend)))
        return false;
    cairo_surface_t* target = cairo_get_group_target(cr);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32)
        return false;
    double offsetX = 0, offsetY = 0;
    cairo_surface_get_device_offset(target, &offsetX, &offsetY);
    if (offsetX != std::floor(offsetX) || offsetY != std::floor(offsetY)) return false;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
    cairo_restore(cr);
    bool whole = wholePixelBoxes(clip);
    t.boxes.clear();
    for (int k = 0; whole && k < clip->num_rectangles; ++k) {
        const cairo_rectangle_t& r = clip->rectangles[k];
        t.boxes.push_back({static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.x + r.width),
                           static_cast<int>(r.y + r.height)});
    }
    const bool shaped =
        clip->status == CAIRO_STATUS_CLIP_NOT_REPRESENTABLE && shapedClip && (op != CAIRO_OPERATOR_OVER || shapedOver);
    cairo_rectangle_list_destroy(clip);
    if (shaped) {
        double x0, y0, x1, y1;
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
        cairo_restore(cr);
        t.boxes.assign(1, {static_cast<int>(std::floor(x0)), static_cast<int>(std::floor(y0)),
                           static_cast<int>(std::ceil(x1)), static_cast<int>(std::ceil(y1))});
        *shapedClip = whole = true;
    }
    if (!whole) return false;
    cairo_surface_flush(target);
    t.surface = target;
    t.data = cairo_image_surface_get_data(target);
    t.stride = cairo_image_surface_get_stride(target);
    t.width = cairo_image_surface_get_width(target), t.height = cairo_image_surface_get_height(target);
    t.ox = static_cast<int>(offsetX), t.oy = static_cast<int>(offsetY);
    t.op = op;
    return true;
}

// `colour` laid onto `t` through the A8 `mask` at device pixel (mx, my), eight
// pixels at a time.
void layThroughMask(const WideTarget& t, cairo_surface_t* mask, int mx, int my, std::uint32_t colour) {
    cairo_surface_flush(mask);
    const auto* maskData = cairo_image_surface_get_data(mask);
    const int maskStride = cairo_image_surface_get_stride(mask);
    const int mw = cairo_image_surface_get_width(mask), mh = cairo_image_surface_get_height(mask);
    t.eachRow(mx, my, mx + mw, my + mh, [&](std::uint32_t* row, int x, int y, int count) {
        const std::uint8_t* m = maskData + static_cast<std::ptrdiff_t>(y - my) * maskStride + (x - mx);
        overThroughMask(row, m, overThroughMaskWide(row, m, count, colour), count, colour);
    });
    cairo_surface_mark_dirty(t.surface);
}

// `c` laid through the A8 `mask` at device pixel (mx, my) in eight-pixel steps, the
// bytes pixman gives; false (nothing drawn) where the wide loop does not apply.
bool maskWide(cairo_t* cr, cairo_surface_t* mask, int mx, int my, const Rgba& c) {
    WideTarget t;
    if (cairo_image_surface_get_format(mask) != CAIRO_FORMAT_A8 || !wideTarget(cr, t)) return false;
    layThroughMask(t, mask, mx, my, colourPixel(c));
    return true;
}

// A dot matrix (an LED strip's text, a logo, a meter) is a path of hundreds of
// round dots of one size, filled anew as the strip moves: each dot's coverage is
// kept by its size and where it falls within a pixel (to a 64th: a 128th of a pixel
// off at most), and all of them are laid through one mask.
struct Dots {
    double radius = 0;
    std::vector<Point> centres;
};

// Whether no two circles of `radius` at `centres` overlap.
bool standApart(const std::vector<Point>& centres, double radius) {
    std::vector<Point> sorted = centres;
    std::sort(sorted.begin(), sorted.end(), [](Point a, Point b) { return a.y < b.y || (a.y == b.y && a.x < b.x); });
    const double apart = 2 * radius;
    for (std::size_t i = 0; i < sorted.size(); ++i)
        for (std::size_t j = i + 1; j < sorted.size() && sorted[j].y - sorted[i].y < apart; ++j) {
            const double dx = sorted[j].x - sorted[i].x, dy = sorted[j].y - sorted[i].y;
            if (std::abs(dx) < apart && dx * dx + dy * dy < apart * apart) return false;
        }
    return true;
}

// The dots `path` is made of: two or more subpaths, each a circle as Path::ellipse
// makes one, all of one radius, no two overlapping (their union is then their sum).
std::optional<Dots> dotsOf(const Path& path) {
    const auto& es = path.elements();
    if (es.size() < 12 || es.size() % 6) return std::nullopt;
    Dots dots;
    dots.centres.reserve(es.size() / 6);
    for (std::size_t i = 0; i < es.size(); i += 6) {
        const Path::Element* e = &es[i];
        if (e[0].op != Path::Op::move || e[5].op != Path::Op::close) return std::nullopt;
        for (int k = 1; k <= 4; ++k)
            if (e[k].op != Path::Op::curve) return std::nullopt;
        const double cx = e[1].p.x, cy = e[0].p.y, r = e[0].p.x - cx;
        if (!(r > 0) || !std::isfinite(cx) || !std::isfinite(cy)) return std::nullopt;
        if (dots.centres.empty()) dots.radius = r;
        const double tolerance = 1e-9 * (r + std::abs(cx) + std::abs(cy));
        if (std::abs(r - dots.radius) > tolerance) return std::nullopt;
        const double k = r * Path::kKappa;
        const Point want[] = {{cx + r, cy},     {cx, cy + r},     {cx + r, cy + k}, {cx + k, cy + r}, {cx - r, cy},
                              {cx - k, cy + r}, {cx - r, cy + k}, {cx, cy - r},     {cx - r, cy - k}, {cx - k, cy - r},
                              {cx + r, cy},     {cx + k, cy - r}, {cx + r, cy - k}};
        const Point got[] = {e[0].p, e[1].p,  e[1].c1, e[1].c2, e[2].p,  e[2].c1, e[2].c2,
                             e[3].p, e[3].c1, e[3].c2, e[4].p,  e[4].c1, e[4].c2};
        for (int n = 0; n < 13; ++n)
            if (std::abs(want[n].x - got[n].x) > tolerance || std::abs(want[n].y - got[n].y) > tolerance)
                return std::nullopt;
        dots.centres.push_back({cx, cy});
    }
    if (!standApart(dots.centres, dots.radius)) return std::nullopt;
    return dots;
}

// The places within a pixel a dot is kept for, along each axis.
constexpr int kDotPlaces = 64;

// One dot's coverage: an A8 square whose circle's box starts `qx`, `qy` places into
// it.
struct DotSprite {
    int width = 0, height = 0;
    std::vector<std::uint8_t> bytes;
};

DotSprite makeDotSprite(double radius, int qx, int qy) {
    const double ox = qx / double(kDotPlaces), oy = qy / double(kDotPlaces);
    DotSprite sprite;
    sprite.width = static_cast<int>(std::ceil(ox + 2 * radius));
    sprite.height = static_cast<int>(std::ceil(oy + 2 * radius));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, sprite.width, sprite.height);
    cairo_t* cr = cairo_create(surface);
    addPath(cr, Path::ellipse(Rect(ox, oy, 2 * radius, 2 * radius)));
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    sprite.bytes.resize(std::size_t(sprite.width) * std::size_t(sprite.height));
    for (int row = 0; row < sprite.height; ++row)
        std::memcpy(sprite.bytes.data() + std::size_t(row) * std::size_t(sprite.width),
                    data + std::ptrdiff_t(row) * stride, std::size_t(sprite.width));
    cairo_surface_destroy(surface);
    return sprite;
}

// The bytes of every dot sprite kept (under dotSpritesLock).
std::size_t dotSpriteBytes = 0;

// The sprites of dots of one radius (in device pixels), by their places, made as
// they are first asked for. A strip's rows stand on a few places down a pixel.
struct DotSprites {
    double radius = 0;
    std::vector<std::vector<std::unique_ptr<DotSprite>>> byRow =
        std::vector<std::vector<std::unique_ptr<DotSprite>>>(kDotPlaces);
    const DotSprite& at(int qx, int qy) {
        auto& row = byRow[std::size_t(qy)];
        if (row.empty()) row.resize(kDotPlaces);
        auto& sprite = row[std::size_t(qx)];
        if (!sprite) {
            sprite = std::make_unique<DotSprite>(makeDotSprite(radius, qx, qy));
            dotSpriteBytes += sprite->bytes.size() + sizeof(DotSprite);
        }
        return *sprite;
    }
};

std::mutex& dotSpritesLock() {
    static std::mutex mutex;
    return mutex;
}

// Under dotSpritesLock: the table for `radius`. A strip's few sizes stay; past a
// few dozen, or 8 MB of sprites, every table goes (none is in use between calls).
DotSprites& dotSprites(double radius) {
    static std::vector<std::unique_ptr<DotSprites>> tables;
    if (dotSpriteBytes > (8u << 20)) {
        tables.clear();
        dotSpriteBytes = 0;
    }
    for (auto& t : tables)
        if (t->radius == radius) return *t;
    if (tables.size() >= 32) {
        tables.clear();
        dotSpriteBytes = 0;
    }
    tables.push_back(std::make_unique<DotSprites>());
    tables.back()->radius = radius;
    return *tables.back();
}

// A glass's shape is covered again frame after frame as its screen slides by whole
// pixels or stands still: the last ones are kept by the shape's place in the box.
DrawingCache& coverages() {
    static auto* kept = new DrawingCache(4u << 20);  // for the process
    return *kept;
}

// How much of each device pixel in [x, x + width) × [y, y + height) `path` (under
// `matrix`, nonzero) covers: an A8 surface, the bytes of cairo's clip to the path.
// Drawing through a clip to a shape is laying it through this.
cairo_surface_t* coverageOf(const cairo_matrix_t& matrix, const Path& path, int x, int y, int width, int height) {
    // Keyed by the shape's device points within the box, as Cairo computes them
    // (the matrix, then the box's offset): the same key, the same coverage.
    DrawingKey key("coverage");
    key.number(width).number(height);
    cairo_matrix_t box;
    cairo_matrix_init_translate(&box, -x, -y);
    for (const Path::Element& e : path.elements()) {
        key.number(static_cast<int>(e.op));
        for (const Point& p : {e.p, e.c1, e.c2}) {
            double px = p.x, py = p.y;
            cairo_matrix_transform_point(&matrix, &px, &py);
            cairo_matrix_transform_point(&box, &px, &py);
            key.exact(px).exact(py);
        }
    }
    // A copy for the caller, who may write into it.
    const auto copyOf = [&](cairo_surface_t* kept) {
        cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
        const int from = cairo_image_surface_get_stride(kept), to = cairo_image_surface_get_stride(copy);
        const unsigned char* in = cairo_image_surface_get_data(kept);
        unsigned char* out = cairo_image_surface_get_data(copy);
        for (int row = 0; row < height; ++row)
            std::memcpy(out + std::ptrdiff_t(row) * to, in + std::ptrdiff_t(row) * from, std::size_t(width));
        cairo_surface_mark_dirty(copy);
        cairo_surface_set_device_offset(copy, -x, -y);
        cairo_surface_destroy(kept);
        return copy;
    };
    if (cairo_surface_t* kept = coverages().find(key.str())) return copyOf(kept);
    cairo_surface_t* coverage = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    cairo_surface_set_device_offset(coverage, -x, -y);
    cairo_t* cr = cairo_create(coverage);
    cairo_set_matrix(cr, &matrix);
    addPath(cr, path);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(coverage);
    coverages().keep(key.str(), coverage);
    return copyOf(coverage);
}

#if defined(__x86_64__) && defined(__GNUC__)
// mulUn8 of `count` bytes into `row`, sixteen at a time; returns where it stopped.
__attribute__((target("avx2"))) int bytesTimesWide(unsigned char* row, const unsigned char* by, int count) {
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i)));
        const __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(by + i)));
        const __m256i product = mulUn8Wide(a, b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i),
                         _mm_packus_epi16(_mm256_castsi256_si128(product), _mm256_extracti128_si256(product, 1)));
    }
    return i;
}
#else
int bytesTimesWide(unsigned char*, const unsigned char*, int) { return 0; }
#endif

// mulUn8 of `count` bytes into `row`.
void bytesTimes(unsigned char* row, const unsigned char* by, int count) {
    for (int x = bytesTimesWide(row, by, count); x < count; ++x)
        row[x] = static_cast<unsigned char>(mulUn8(row[x], by[x]));
}

// `mask` (A8, the same size) multiplied into `coverage`, as pixman puts a mask
// through a clip.
void coverageTimes(cairo_surface_t* coverage, cairo_surface_t* mask) {
    cairo_surface_flush(mask);
    const int width = cairo_image_surface_get_width(coverage), height = cairo_image_surface_get_height(coverage);
    const int cs = cairo_image_surface_get_stride(coverage), ms = cairo_image_surface_get_stride(mask);
    unsigned char* c = cairo_image_surface_get_data(coverage);
    const unsigned char* m = cairo_image_surface_get_data(mask);
    for (int y = 0; y < height; ++y) {
        unsigned char* row = c + static_cast<std::ptrdiff_t>(y) * cs;
        bytesTimes(row, m + static_cast<std::ptrdiff_t>(y) * ms, width);
    }
    cairo_surface_mark_dirty(coverage);
}

// A row of `count` source pixels (premultiplied) over the row's pixels (or screened
// with them) through a row of coverage bytes.
template <bool Screen>
void sourceThroughCoverage(std::uint32_t* row, const std::uint32_t* source, const std::uint8_t* coverage, int from,
                           int count) {
    for (int i = from; i < count; ++i)
        if (coverage[i] && source[i])
            row[i] =
                Screen ? screenThrough(source[i], coverage[i], row[i]) : overThrough(source[i], coverage[i], row[i]);
}

#if defined(__x86_64__) && defined(__GNUC__)
// sourceThroughCoverage eight pixels at a time; returns where it stopped.
template <bool Screen>
__attribute__((target("avx2"))) int sourceThroughCoverageWide(std::uint32_t* row, const std::uint32_t* source,
                                                              const std::uint8_t* coverage, int count) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xff000000u));
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t bytes;
        std::memcpy(&bytes, coverage + i, sizeof bytes);
        if (!bytes) continue;
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i));
        // Clear source pixels leave the row as it is (most of a layer of text is clear).
        if (_mm256_testz_si256(s, s)) continue;
        if (Screen) {
            screenThroughEight(row + i, _mm256_unpacklo_epi8(s, zero), _mm256_unpackhi_epi8(s, zero), coverage + i);
            continue;
        }
        // Opaque ones wholly covered replace it (most of a frost is).
        if (bytes == ~std::uint64_t{0} && _mm256_testc_si256(s, opaque)) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + i), s);
            continue;
        }
        overThroughEight(row + i, _mm256_unpacklo_epi8(s, zero), _mm256_unpackhi_epi8(s, zero), coverage + i);
    }
    return i;
}
#else
template <bool Screen>
int sourceThroughCoverageWide(std::uint32_t*, const std::uint32_t*, const std::uint8_t*, int) {
    return 0;
}
#endif

// sourceThroughCoverage over a row of `count` pixels, eight at a time where it can.
template <bool Screen>
void sourceThroughCoverageRow(std::uint32_t* row, const std::uint32_t* source, const std::uint8_t* coverage,
                              int count) {
    sourceThroughCoverage<Screen>(row, source, coverage,
                                  sourceThroughCoverageWide<Screen>(row, source, coverage, count), count);
}

// An opacity's byte as cairo makes it for pixman (255 for a plain paint).
std::uint8_t alphaByte(double alpha) {
    return alpha >= 1 ? 255 : static_cast<std::uint8_t>(colourPixel({0, 0, 0, alpha}) >> 24);
}

// The ARGB32 `source` with its corner at device pixel (sx, sy) laid onto `t` through
// coverage bytes from `coverage` on, a row each `coverageStride` (0: one row for all).
void layThroughCoverage(const WideTarget& t, cairo_surface_t* source, const std::uint8_t* coverage, int coverageStride,
                        int sx, int sy) {
    cairo_surface_flush(source);
    const auto* sourceData = cairo_image_surface_get_data(source);
    const int ss = cairo_image_surface_get_stride(source);
    const int sw = cairo_image_surface_get_width(source), sh = cairo_image_surface_get_height(source);
    t.eachRow(sx, sy, sx + sw, sy + sh, [&](std::uint32_t* row, int x, int y, int count) {
        const auto* s =
            reinterpret_cast<const std::uint32_t*>(sourceData + static_cast<std::ptrdiff_t>(y - sy) * ss) + (x - sx);
        const std::uint8_t* c = coverage + static_cast<std::ptrdiff_t>(y - sy) * coverageStride + (x - sx);
        if (t.op == CAIRO_OPERATOR_SCREEN)
            sourceThroughCoverageRow<true>(row, s, c, count);
        else
            sourceThroughCoverageRow<false>(row, s, c, count);
    });
    cairo_surface_mark_dirty(t.surface);
}

void layThroughCoverage(const WideTarget& t, cairo_surface_t* source, cairo_surface_t* coverage, int sx, int sy) {
    cairo_surface_flush(coverage);
    layThroughCoverage(t, source, cairo_image_surface_get_data(coverage), cairo_image_surface_get_stride(coverage), sx,
                       sy);
}

// A layer's linear gradient mask in device space, and its ramp.
struct MaskRamp {
    const Gradient* gradient = nullptr;
    const std::array<uint32_t, 1024>* ramp = nullptr;
    cairo_matrix_t deviceToUser{};
};

// The mask's bytes for the `count` device pixels from (x, y) along a row, times
// `level`: its ramp's alpha, each pixel's entry found from its own column as
// gradients are painted, so the same pixel gets the same byte however the clip cuts
// the layer.
void maskRow(const MaskRamp& mask, int x, int y, int count, std::uint8_t level, std::uint8_t* out) {
    constexpr int kTop = 1023;
    const std::array<uint32_t, 1024>& ramp = *mask.ramp;
    const cairo_matrix_t& m = mask.deviceToUser;
    const Point a = mask.gradient->start, b = mask.gradient->end;
    const double axisX = b.x - a.x, axisY = b.y - a.y, axisLength2 = axisX * axisX + axisY * axisY;
    thread_local std::vector<std::uint32_t> row;
    row.resize(std::max(row.size(), static_cast<std::size_t>(count)));
    double x0 = 0.5, y0 = y + 0.5;
    cairo_matrix_transform_point(&m, &x0, &y0);
    int i = 0;
    if (axisLength2 > 0 && wideLanes())
        i = linearSpanWide(row.data(), 0, count, x, {x0, y0}, {m.xx, m.yx}, a, {axisX, axisY}, axisLength2, ramp.data(),
                           kTop);
    for (; i < count; ++i) {
        const double px = x0 + (x + i) * m.xx, py = y0 + (x + i) * m.yx;
        const double t = axisLength2 > 0 ? ((px - a.x) * axisX + (py - a.y) * axisY) / axisLength2 : 0;
        row[static_cast<std::size_t>(i)] = ramp[static_cast<std::size_t>(std::clamp(t, 0.0, 1.0) * kTop + 0.5)];
    }
    for (int k = 0; k < count; ++k) {
        const auto v = static_cast<std::uint8_t>(row[static_cast<std::size_t>(k)] >> 24);
        out[k] = level == 255 ? v : static_cast<std::uint8_t>(mulUn8(v, level));
    }
}

// The coverage of `cr`'s clip as cairo makes it: a group of alpha only, painted
// whole under the clip. The group (which owns `coverage`, flushed), or null where it
// is not an A8 image.
cairo_pattern_t* clipCoverage(cairo_t* cr, cairo_surface_t*& coverage) {
    cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_paint(cr);
    cairo_pattern_t* group = cairo_pop_group(cr);
    if (cairo_pattern_get_surface(group, &coverage) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(coverage) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(coverage) != CAIRO_FORMAT_A8) {
        cairo_pattern_destroy(group);
        return nullptr;
    }
    cairo_surface_flush(coverage);
    return group;
}

// An image pattern (a layer's group, a kept drawing) painted at `alpha` (over, or
// screened) by our own loop where it lands on whole device pixels (its image moved
// by whole pixels, no edge extended) and the target is one our loops lay onto: the
// bytes pixman gives the image through the alpha's byte. With `mask`, through the
// mask's bytes times that byte instead under a clip of rectangles; at full opacity
// also multiplied or overlaid (a board's edge light), and under a clip of any shape
// through its coverage.
bool paintWide(cairo_t* cr, cairo_pattern_t* pattern, double alpha, const MaskRamp* mask = nullptr) {
    cairo_surface_t* content = nullptr;
    if (cairo_pattern_get_surface(pattern, &content) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(content) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(content) != CAIRO_FORMAT_ARGB32 ||
        cairo_pattern_get_extend(pattern) != CAIRO_EXTEND_NONE)
        return false;
    // Device space to the image's pixels: a move by whole pixels, within what pixman's
    // 16.16 fixed point tells apart.
    cairo_matrix_t toImage, placed;
    cairo_get_matrix(cr, &toImage);
    if (cairo_matrix_invert(&toImage) != CAIRO_STATUS_SUCCESS) return false;
    cairo_pattern_get_matrix(pattern, &placed);
    cairo_matrix_multiply(&toImage, &toImage, &placed);
    double offsetX = 0, offsetY = 0;
    cairo_surface_get_device_offset(content, &offsetX, &offsetY);
    const double shiftX = toImage.x0 + offsetX, shiftY = toImage.y0 + offsetY;
    constexpr double fine = 1e-7;
    if (std::abs(toImage.xx - 1) > fine || std::abs(toImage.yy - 1) > fine || std::abs(toImage.xy) > fine ||
        std::abs(toImage.yx) > fine || std::abs(shiftX - std::round(shiftX)) > fine ||
        std::abs(shiftY - std::round(shiftY)) > fine || std::abs(shiftX) > 1e6 || std::abs(shiftY) > 1e6)
        return false;
    WideTarget t;
    bool shaped = false;
    if (!wideTarget(cr, t, !mask, &shaped, mask != nullptr, mask != nullptr)) return false;
    const std::uint8_t level = alphaByte(alpha);
    const int sx = -static_cast<int>(std::round(shiftX)), sy = -static_cast<int>(std::round(shiftY));
    const int sw = cairo_image_surface_get_width(content), sh = cairo_image_surface_get_height(content);
    thread_local std::vector<std::uint8_t> levels;
    if (mask) {
        // Below full opacity cairo lands such a layer through a group clipped as well
        // (an edge's coverage taken twice) and blends it twice: left to cairo.
        if (alpha < 1 && (shaped || t.op != CAIRO_OPERATOR_OVER)) return false;
        // Under a clip of another shape, its coverage over the box of its extents.
        cairo_surface_t* coverage = nullptr;
        cairo_pattern_t* clipped = shaped ? clipCoverage(cr, coverage) : nullptr;
        if (shaped && !clipped) return false;
        double cox = 0, coy = 0;
        if (coverage) cairo_surface_get_device_offset(coverage, &cox, &coy);
        const int cw = coverage ? cairo_image_surface_get_width(coverage) : 0;
        const int ch = coverage ? cairo_image_surface_get_height(coverage) : 0;
        const int cs = coverage ? cairo_image_surface_get_stride(coverage) : 0;
        const unsigned char* cd = coverage ? cairo_image_surface_get_data(coverage) : nullptr;
        // Only the rows of the clip's boxes: a frame redrawn in part clips to its areas.
        cairo_surface_flush(content);
        const auto* data = cairo_image_surface_get_data(content);
        const int ss = cairo_image_surface_get_stride(content);
        t.eachRow(sx, sy, sx + sw, sy + sh, [&](std::uint32_t* row, int x, int y, int count) {
            levels.resize(std::max(levels.size(), static_cast<std::size_t>(count)));
            maskRow(*mask, x, y, count, level, levels.data());
            if (coverage) {
                // Outside the coverage's pixels the clip lets nothing through.
                const int cy = y + static_cast<int>(coy), cx = x + static_cast<int>(cox);
                const int i0 = cy >= 0 && cy < ch ? std::clamp(-cx, 0, count) : count;
                const int i1 = std::max(i0, std::min(count, cw - cx));
                std::fill(levels.begin(), levels.begin() + i0, std::uint8_t{0});
                std::fill(levels.begin() + i1, levels.begin() + count, std::uint8_t{0});
                if (i0 < i1)
                    bytesTimes(levels.data() + i0, cd + static_cast<std::ptrdiff_t>(cy) * cs + cx + i0, i1 - i0);
            }
            const auto* s =
                reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y - sy) * ss) + (x - sx);
            if (t.op == CAIRO_OPERATOR_OVER)
                sourceThroughCoverageRow<false>(row, s, levels.data(), count);
            else
                blendThroughCoverageRow(row, s, levels.data(), count, t.op == CAIRO_OPERATOR_OVERLAY);
        });
        if (clipped) cairo_pattern_destroy(clipped);
        cairo_surface_mark_dirty(t.surface);
        return true;
    }
    if (!shaped) {
        levels.assign(static_cast<std::size_t>(sw), level);
        layThroughCoverage(t, content, levels.data(), 0, sx, sy);
        return true;
    }
    // A clip of another shape: its coverage times the alpha's byte, for each source
    // pixel.
    cairo_surface_t* coverage = nullptr;
    cairo_pattern_t* clipped = clipCoverage(cr, coverage);
    if (!clipped) return false;
    double mox = 0, moy = 0;
    cairo_surface_get_device_offset(coverage, &mox, &moy);
    const int mw = cairo_image_surface_get_width(coverage), mh = cairo_image_surface_get_height(coverage);
    const int ms = cairo_image_surface_get_stride(coverage);
    const unsigned char* md = cairo_image_surface_get_data(coverage);
    levels.assign(static_cast<std::size_t>(sw) * static_cast<std::size_t>(sh), 0);
    for (int y = 0; y < sh; ++y) {
        const int my = sy + y + static_cast<int>(moy);
        if (my < 0 || my >= mh) continue;
        for (int x = 0; x < sw; ++x) {
            const int mx = sx + x + static_cast<int>(mox);
            if (mx < 0 || mx >= mw) continue;
            const std::uint32_t c = md[static_cast<std::ptrdiff_t>(my) * ms + mx];
            levels[static_cast<std::size_t>(y) * static_cast<std::size_t>(sw) + static_cast<std::size_t>(x)] =
                static_cast<std::uint8_t>(level == 255 ? c : mulUn8(c, level));
        }
    }
    cairo_pattern_destroy(clipped);
    layThroughCoverage(t, content, levels.data(), sw, sx, sy);
    return true;
}

#if defined(__x86_64__) && defined(__GNUC__)
// Pixels [from, from + count) of `source` stretched twice its width into `out`.
__attribute__((target("avx2"))) void doubleRowWide(std::uint32_t* out, const std::uint32_t* source, int from,
                                                   int count) {
    int i = 0;
    if (from % 2) out[i++] = source[from / 2];
    const __m256i pairs = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    for (; i + 8 <= count; i += 8) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + (from + i) / 2));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(four), pairs));
    }
    for (; i < count; ++i) out[i] = source[(from + i) / 2];
}
#endif

void doubleRow(std::uint32_t* out, const std::uint32_t* source, int from, int count) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (wideLanes()) return doubleRowWide(out, source, from, count);
#endif
    for (int i = 0; i < count; ++i) out[i] = source[(from + i) / 2];
}

// A layer drawn at half the device resolution (`source`, its first pixel at device
// pixel (x, y)) laid at `alpha` with each pixel doubled both ways, as the nearest
// filter stretches it: the bytes pixman gives; false where our loops do not lay it.
bool paintDoubled(cairo_t* cr, cairo_surface_t* source, int x, int y, double alpha) {
    WideTarget t;
    if (!wideTarget(cr, t)) return false;
    cairo_surface_flush(source);
    const auto* data = cairo_image_surface_get_data(source);
    const int ss = cairo_image_surface_get_stride(source);
    const int sw = cairo_image_surface_get_width(source), sh = cairo_image_surface_get_height(source);
    const std::uint8_t level = alphaByte(alpha);
    thread_local std::vector<std::uint32_t> doubled;
    thread_local std::vector<std::uint8_t> levels;
    doubled.resize(static_cast<std::size_t>(2 * sw));
    levels.assign(static_cast<std::size_t>(2 * sw), level);
    t.eachRow(x, y, x + 2 * sw, y + 2 * sh, [&](std::uint32_t* row, int dx, int dy, int count) {
        const auto* s = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>((dy - y) / 2) * ss);
        doubleRow(doubled.data(), s, dx - x, count);
        sourceThroughCoverageRow<false>(row, doubled.data(), levels.data(), count);
    });
    cairo_surface_mark_dirty(t.surface);
    return true;
}

}  // namespace

// A shaped clip's coverage (A8) and what it was made for.
struct CairoCanvas::ClipCoverage {
    std::uint64_t serial = 0;
    cairo_t* cr = nullptr;
    cairo_surface_t* target = nullptr;
    cairo_pattern_t* group = nullptr;  // owns the coverage
    const unsigned char* data = nullptr;
    int stride = 0, width = 0, height = 0, ox = 0, oy = 0;
    ~ClipCoverage() {
        if (group) cairo_pattern_destroy(group);
    }
};

CairoCanvas::CairoCanvas(Size size, double pixelScale, Appearance appearance)
    : size_(size), scale_(pixelScale), appearance_(appearance) {
    const int w = std::max(1, static_cast<int>(std::ceil(size.width * pixelScale)));
    const int h = std::max(1, static_cast<int>(std::ceil(size.height * pixelScale)));
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cr_ = cairo_create(surface_);
    cairo_scale(cr_, pixelScale, pixelScale);
}

CairoCanvas::CairoCanvas(cairo_surface_t* target, double pixelScale, Appearance appearance)
    : size_{cairo_image_surface_get_width(target) / pixelScale, cairo_image_surface_get_height(target) / pixelScale},
      scale_(pixelScale),
      appearance_(appearance),
      surface_(cairo_surface_reference(target)) {
    cr_ = cairo_create(surface_);
    // Memory handed over may hold an earlier drawing.
    cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    cairo_scale(cr_, pixelScale, pixelScale);
}

CairoCanvas::~CairoCanvas() {
    // Layers left open at a lower resolution own a context and a surface each.
    for (auto layer = layers_.rbegin(); layer != layers_.rend(); ++layer) {
        if (layer->mask) cairo_pattern_destroy(layer->mask);
        if (!layer->surface) continue;
        cairo_destroy(cr_);
        cr_ = layer->parent;
        cairo_surface_destroy(layer->surface);
    }
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

void CairoCanvas::save() { cairo_save(cr_); }
void CairoCanvas::restore() {
    cairo_restore(cr_);
    ++clipSerial_;
}

void CairoCanvas::concat(const Transform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(cr_, &m);
}

void CairoCanvas::clip(const Path& path) {
    addPath(cr_, path);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr_);
    ++clipSerial_;
}

cairo_pattern_t* CairoCanvas::maskPattern(const Gradient& gradient) const {
    // Made in the current user space and fixed to device space, so the layer's
    // own transforms do not move it.
    cairo_pattern_t* pattern =
        cairo_pattern_create_linear(gradient.start.x, gradient.start.y, gradient.end.x, gradient.end.y);
    for (const auto& stop : gradient.stops) {
        const Rgba c = stop.color.resolve(appearance_);
        cairo_pattern_add_color_stop_rgba(pattern, std::clamp(stop.location, 0.0, 1.0), c.r, c.g, c.b,
                                          std::clamp(c.a * gradient.opacity, 0.0, 1.0));
    }
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_matrix_t ctm;
    cairo_get_matrix(cr_, &ctm);
    if (cairo_matrix_invert(&ctm) == CAIRO_STATUS_SUCCESS) {
        cairo_matrix_t deviceToUser = ctm;
        cairo_pattern_set_matrix(pattern, &deviceToUser);
    }
    return pattern;
}

void CairoCanvas::beginLayer(const LayerStyle& style) {
    ++clipSerial_;
    double blur = std::max(style.blurRadius, 0.0), unused = 0;
    cairo_user_to_device_distance(cr_, &blur, &unused);
    Layer layer{style, std::abs(blur)};
    if (style.mask && style.mask->kind == Gradient::Kind::linear) layer.mask = maskPattern(*style.mask);
    // The layer covers the clip's extent, grown by what its blur draws in from
    // outside it, within what the target holds (device pixels).
    double x0, y0, x1, y1;
    cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
    const auto [minX, minY, maxX, maxY] = deviceBoxOf(cr_, x0, y0, x1, y1);
    cairo_save(cr_);
    cairo_reset_clip(cr_);
    cairo_identity_matrix(cr_);
    double tx0, ty0, tx1, ty1;
    cairo_clip_extents(cr_, &tx0, &ty0, &tx1, &ty1);  // the whole target
    const double grow = layer.deviceBlur > 0 ? std::ceil(layer.deviceBlur * 1.5) + 1 : 0;
    // The corner on a grid of four pixels: a blur done at a lower resolution then
    // averages the same blocks whatever the clip, so a window drawing part of itself
    // again gets the pixels a whole drawing would.
    const auto onGrid = [](double v) { return static_cast<int>(std::floor(v / 4) * 4); };
    const int ox = onGrid(std::max(minX - grow, tx0));
    const int oy = onGrid(std::max(minY - grow, ty0));
    const int w = static_cast<int>(std::ceil(std::min(maxX + grow, tx1))) - ox;
    const int h = static_cast<int>(std::ceil(std::min(maxY + grow, ty1))) - oy;
    cairo_restore(cr_);
    cairo_matrix_t ctm;
    cairo_get_matrix(cr_, &ctm);
    const double deviceScale = std::sqrt(std::abs(ctm.xx * ctm.yy - ctm.xy * ctm.yx));
    if (style.resolution > 0 && deviceScale > style.resolution * 1.01 && w > 0 && h > 0 && w <= 16384 && h <= 16384) {
        // Its own surface at `factor` device pixels per pixel.
        layer.factor = deviceScale / style.resolution;
        layer.deviceBlur /= layer.factor;
        layer.originX = ox;
        layer.originY = oy;
        layer.surface =
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(std::ceil(w / layer.factor)) + 1,
                                       static_cast<int>(std::ceil(h / layer.factor)) + 1);
        layer.parent = cr_;
        cr_ = cairo_create(layer.surface);
        // User space to the small surface: the transform so far, moved to the
        // extent's corner and shrunk.
        cairo_matrix_t toSmall;
        cairo_matrix_init_translate(&toSmall, -ox, -oy);
        cairo_matrix_t shrink;
        cairo_matrix_init_scale(&shrink, 1 / layer.factor, 1 / layer.factor);
        cairo_matrix_t m;
        cairo_matrix_multiply(&m, &ctm, &toSmall);
        cairo_matrix_multiply(&m, &m, &shrink);
        cairo_set_matrix(cr_, &m);
        layers_.push_back(layer);
        return;
    }
    // A layer without blur, drawn again only in some areas, needs its content only
    // in those areas: the group spans what they share with its extent, and its
    // content is clipped to them (whole pixels, so what is drawn there is as it
    // would be unclipped).
    // Only for a few areas that leave much of the extent out: a clip of many boxes
    // makes every drawing inside the layer dearer than the pixels it saves (a page
    // turn's frame has over a thousand areas).
    thread_local std::vector<Box> boxes;
    if (layer.deviceBlur == 0 && areasWithin(ox, oy, ox + std::max(w, 0), oy + std::max(h, 0), boxes) &&
        boxes.size() <= 8) {
        long covered = 0;
        for (const Box& b : boxes) covered += long(b.x1 - b.x0) * (b.y1 - b.y0);
        layer.withinAreas = covered * 3 < long(std::max(w, 0)) * std::max(h, 0) * 2;
    }
    layers_.push_back(layer);
    const auto addExtent = [&] {
        cairo_save(cr_);
        cairo_identity_matrix(cr_);
        cairo_new_path(cr_);
        if (layer.withinAreas)
            for (const Box& b : boxes) cairo_rectangle(cr_, b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
        else
            cairo_rectangle(cr_, ox, oy, std::max(w, 0), std::max(h, 0));
        cairo_restore(cr_);
        cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    };
    // A group over that extent. The clip applies once, when the layer is
    // composited, not to every drawing inside it (so its blur works on its whole
    // content, as a layer's should).
    cairo_save(cr_);
    cairo_reset_clip(cr_);
    addExtent();
    cairo_clip(cr_);
    cairo_push_group(cr_);
    cairo_reset_clip(cr_);
    if (layer.withinAreas) {
        addExtent();
        cairo_clip(cr_);
    }
}

bool CairoCanvas::areasWithin(int x0, int y0, int x1, int y1, std::vector<Box>& out) const {
    out.clear();
    if (areas_.empty()) return false;
    for (const Layer& layer : layers_)
        if (!layer.withinAreas) return false;
    for (const Box& a : areas_) {
        const Box b{std::max(a.x0, x0), std::max(a.y0, y0), std::min(a.x1, x1), std::min(a.y1, y1)};
        if (b.x0 < b.x1 && b.y0 < b.y1) out.push_back(b);
    }
    return true;
}

void CairoCanvas::endLayer() {
    ++clipSerial_;
    if (layers_.empty()) return;
    const Layer layer = layers_.back();
    layers_.pop_back();
    const cairo_operator_t op = operatorFor(layer.style.blend);
    const bool darker = layer.style.blend == BlendMode::plusDarker;
    const double alpha = std::clamp(layer.style.opacity, 0.0, 1.0);
    if (layer.surface) {
        cairo_destroy(cr_);
        cr_ = layer.parent;
        if (layer.deviceBlur > 0) cairo_detail::blurSurfaceCoarse(layer.surface, layer.deviceBlur);
        cairo_surface_flush(layer.surface);
        cairo_save(cr_);
        if (darker) cairo_push_group(cr_);
        cairo_identity_matrix(cr_);
        cairo_translate(cr_, layer.originX, layer.originY);
        cairo_scale(cr_, layer.factor, layer.factor);
        cairo_set_source_surface(cr_, layer.surface, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr_), layer.style.nearest ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
        cairo_set_operator(cr_, op);
        // Half resolution stretched by whole pixels (a background drawn a point per
        // pixel at 2x) is laid by our loop, not pixman's scaled road.
        const bool doubled = layer.style.nearest && layer.factor == 2 && !darker && !layer.mask &&
                             paintDoubled(cr_, layer.surface, layer.originX, layer.originY, alpha);
        if (!doubled) paintLayer(layer, alpha);
        if (darker) compositePlusDarker();
        cairo_restore(cr_);
        cairo_surface_destroy(layer.surface);
        return;
    }
    cairo_pattern_t* group = cairo_pop_group(cr_);
    cairo_restore(cr_);  // the clip as it was
    cairo_surface_t* content = nullptr;
    if (layer.deviceBlur > 0 && cairo_pattern_get_surface(group, &content) == CAIRO_STATUS_SUCCESS &&
        cairo_surface_get_type(content) == CAIRO_SURFACE_TYPE_IMAGE)
        cairo_detail::blurSurfaceCoarse(content, layer.deviceBlur);
    cairo_save(cr_);
    // Plus darker: the layer as it would land (clip, mask, opacity) into a group of
    // its own, then joined to the target pixel by pixel.
    if (darker) cairo_push_group(cr_);
    cairo_set_source(cr_, group);
    cairo_set_operator(cr_, op);
    // A gradient mask is laid from its ramp as gradients are painted: pixman's own
    // gradient costs several times the layer's laying.
    MaskRamp ramp;
    if (layer.mask) {
        ramp = {&*layer.style.mask, &rampFor(*layer.style.mask, appearance_), {}};
        cairo_pattern_get_matrix(layer.mask, &ramp.deviceToUser);
    }
    if (darker || !paintWide(cr_, group, alpha, layer.mask ? &ramp : nullptr))
        paintLayer(layer, alpha);
    else if (layer.mask)
        cairo_pattern_destroy(layer.mask);
    if (darker) compositePlusDarker();
    cairo_restore(cr_);
    cairo_pattern_destroy(group);
}

void CairoCanvas::compositePlusDarker() {
    cairo_pattern_t* pattern = cairo_pop_group(cr_);
    cairo_surface_t* source = nullptr;
    cairo_surface_t* target = cairo_get_group_target(cr_);
    if (cairo_pattern_get_surface(pattern, &source) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(source) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32) {
        cairo_pattern_destroy(pattern);
        return;
    }
    cairo_surface_flush(source);
    cairo_surface_flush(target);
    // Both surfaces share device space: a surface's pixel is the device point plus
    // its device offset.
    double sox, soy, tox, toy;
    cairo_surface_get_device_offset(source, &sox, &soy);
    cairo_surface_get_device_offset(target, &tox, &toy);
    const int dx = static_cast<int>(std::lround(tox - sox)), dy = static_cast<int>(std::lround(toy - soy));
    const int sw = cairo_image_surface_get_width(source), sh = cairo_image_surface_get_height(source);
    const int tw = cairo_image_surface_get_width(target), th = cairo_image_surface_get_height(target);
    const int sstride = cairo_image_surface_get_stride(source), tstride = cairo_image_surface_get_stride(target);
    unsigned char* sdata = cairo_image_surface_get_data(source);
    unsigned char* tdata = cairo_image_surface_get_data(target);
    for (int y = std::max(0, -dy); y < std::min(sh, th - dy); ++y) {
        const auto* in = reinterpret_cast<const uint32_t*>(sdata + static_cast<std::ptrdiff_t>(y) * sstride);
        auto* out = reinterpret_cast<uint32_t*>(tdata + static_cast<std::ptrdiff_t>(y + dy) * tstride);
        for (int x = std::max(0, -dx); x < std::min(sw, tw - dx); ++x) {
            const uint32_t s = in[x];
            const int sa = static_cast<int>(s >> 24);
            if (sa == 0) continue;
            const uint32_t d = out[x + dx];
            const int da = static_cast<int>(d >> 24);
            // Premultiplied: alpha as source-over, each colour max(0, a − ((Da − D) + (Sa − S))),
            // which is S + D − 1 where both are opaque.
            const int a = sa + da - (sa * da + 127) / 255;
            uint32_t r = static_cast<uint32_t>(a) << 24;
            for (int shift = 0; shift <= 16; shift += 8) {
                const int sc = static_cast<int>((s >> shift) & 0xff), dc = static_cast<int>((d >> shift) & 0xff);
                const int c = std::clamp(a - ((da - dc) + (sa - sc)), 0, a);
                r |= static_cast<uint32_t>(c) << shift;
            }
            out[x + dx] = r;
        }
    }
    cairo_surface_mark_dirty(target);
    cairo_pattern_destroy(pattern);
}

void CairoCanvas::paintLayer(const Layer& layer, double alpha) {
    if (!layer.mask) {
        cairo_paint_with_alpha(cr_, alpha);
        return;
    }
    // The mask's stops carry their opacity; the layer's opacity goes on top. The
    // mask's pattern is in device space.
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    if (alpha < 1) {
        cairo_push_group(cr_);
        cairo_mask(cr_, layer.mask);
        cairo_pop_group_to_source(cr_);
        cairo_paint_with_alpha(cr_, alpha);
    } else {
        cairo_mask(cr_, layer.mask);
    }
    cairo_restore(cr_);
    cairo_pattern_destroy(layer.mask);
}

void CairoCanvas::setGradientSource(const Gradient& gradient, const Rect& extent) {
    int ox = 0, oy = 0;
    cairo_surface_t* image = gradientImage(gradient, extent, ox, oy);
    if (!image) {
        cairo_set_source_rgba(cr_, 0, 0, 0, 0);
        return;
    }
    cairo_matrix_t userToDevice;
    cairo_get_matrix(cr_, &userToDevice);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image);
    // User space to the image's pixels: the current transform, then the offset.
    userToDevice.x0 -= ox;
    userToDevice.y0 -= oy;
    cairo_pattern_set_matrix(pattern, &userToDevice);
    cairo_set_source(cr_, pattern);
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(image);
}

cairo_surface_t* CairoCanvas::gradientImage(const Gradient& gradient, const Rect& extent, int& ox, int& oy) {
    // Every kind is painted per pixel from a table of the ramp, over the part of
    // the shape's extent that the clip lets through: cheaper than the rasteriser's
    // own gradients, and the one way to a conic gradient.
    double cx0, cy0, cx1, cy1;
    cairo_clip_extents(cr_, &cx0, &cy0, &cx1, &cy1);
    const double x0 = std::max(extent.minX(), cx0), y0 = std::max(extent.minY(), cy0);
    const double x1 = std::min(extent.maxX(), cx1), y1 = std::min(extent.maxY(), cy1);
    const auto [minX, minY, maxX, maxY] = deviceBoxOf(cr_, x0, y0, x1, y1);
    ox = static_cast<int>(std::floor(minX)), oy = static_cast<int>(std::floor(minY));
    int w = static_cast<int>(std::ceil(maxX)) - ox, h = static_cast<int>(std::ceil(maxY)) - oy;
    cairo_matrix_t toUser;
    cairo_get_matrix(cr_, &toUser);
    if (x1 <= x0 || y1 <= y0 || w <= 0 || h <= 0 || w > 16384 || h > 16384 ||
        cairo_matrix_invert(&toUser) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    // Only the pixels of the areas drawn again that the extent meets, in an image
    // spanning just them (a hover's areas lie far apart: their common box is mostly
    // pixels no one sees).
    thread_local std::vector<Box> boxes;
    bool someBoxes = false;
    if (areasWithin(ox, oy, ox + w, oy + h, boxes)) {
        if (boxes.empty()) return nullptr;
        Box all = boxes.front();
        long covered = 0;
        for (const Box& b : boxes) {
            all = {std::min(all.x0, b.x0), std::min(all.y0, b.y0), std::max(all.x1, b.x1), std::max(all.y1, b.y1)};
            covered += long(b.x1 - b.x0) * (b.y1 - b.y0);
        }
        ox = all.x0, oy = all.y0, w = all.x1 - all.x0, h = all.y1 - all.y0;
        someBoxes = covered < long(w) * h;
    }
    constexpr int kSteps = 1024;
    const std::array<uint32_t, kSteps>& ramp = rampFor(gradient, appearance_);
    auto at = [&ramp](double location) {
        const double clamped = std::clamp(location, 0.0, 1.0);
        return ramp[static_cast<std::size_t>(clamped * (kSteps - 1) + 0.5)];
    };
    // Every pixel is written below: a buffer kept for the thread, not a new zeroed
    // surface (and its pages faulted in) for each gradient. The source lets go of it
    // before the next gradient is painted.
    thread_local std::vector<uint32_t> pixels;
    pixels.resize(std::max(pixels.size(), static_cast<std::size_t>(w) * static_cast<std::size_t>(h)));
    const int stride = w * 4;
    unsigned char* data = reinterpret_cast<unsigned char*>(pixels.data());
    cairo_surface_t* image = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, w, h, stride);
    constexpr double kTwoPi = 6.283185307179586;
    // User coordinates are affine in the pixel's: step along a row by (ux, uy).
    const double ux = toUser.xx, uy = toUser.yx;
    const Point a = gradient.start, b = gradient.end, c = gradient.center;
    const double axisX = b.x - a.x, axisY = b.y - a.y, axisLength2 = axisX * axisX + axisY * axisY;
    const double radii = gradient.endRadius - gradient.startRadius;
    // Image pixels [i0, i1) of row j.
    // A pixel's user point is found from its own column, not stepped along from the
    // span's start: the same pixel gets the same colour however the areas cut it.
    const auto span = [&](int j, int i0, int i1) {
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<std::ptrdiff_t>(j) * stride);
        double x0 = 0.5, y0 = oy + j + 0.5;
        cairo_matrix_transform_point(&toUser, &x0, &y0);
        switch (gradient.kind) {
            case Gradient::Kind::linear:
                if (axisLength2 > 0 && wideLanes())
                    i0 = linearSpanWide(row, i0, i1, ox, {x0, y0}, {ux, uy}, a, {axisX, axisY}, axisLength2,
                                        ramp.data(), kSteps - 1);
                for (int i = i0; i < i1; ++i) {
                    const double x = x0 + (ox + i) * ux, y = y0 + (ox + i) * uy;
                    row[i] = axisLength2 > 0 ? at(((x - a.x) * axisX + (y - a.y) * axisY) / axisLength2) : at(0);
                }
                break;
            case Gradient::Kind::radial:
                for (int i = i0; i < i1; ++i) {
                    const double x = x0 + (ox + i) * ux, y = y0 + (ox + i) * uy;
                    const double d = std::sqrt((x - c.x) * (x - c.x) + (y - c.y) * (y - c.y));
                    row[i] = radii != 0 ? at((d - gradient.startRadius) / radii) : at(d < gradient.startRadius ? 0 : 1);
                }
                break;
            case Gradient::Kind::conic:
                for (int i = i0; i < i1; ++i) {
                    const double x = x0 + (ox + i) * ux, y = y0 + (ox + i) * uy;
                    double turn = (fastAtan2(y - c.y, x - c.x) - gradient.angle) / kTwoPi;
                    turn -= std::floor(turn);
                    row[i] = ramp[static_cast<std::size_t>(std::min(kSteps - 1, static_cast<int>(turn * kSteps)))];
                }
                break;
        }
    };
    // Pixels between the boxes are left as they are: the clip, within the areas,
    // never shows them.
    if (someBoxes) {
        for (const Box& b : boxes)
            for (int j = b.y0 - oy; j < b.y1 - oy; ++j) span(j, b.x0 - ox, b.x1 - ox);
    } else {
        for (int j = 0; j < h; ++j) span(j, 0, w);
    }
    cairo_surface_mark_dirty(image);
    return image;
}

// A gradient goes through the shape as one composite (a clip, or a mask of the
// stroke) rather than span by span, which is several times cheaper.
void CairoCanvas::fill(const Path& path, const Gradient& gradient, FillRule rule) {
    if (rule == FillRule::nonZero && fillGradientThroughCoverage(path, gradient)) return;
    addPath(cr_, path);
    cairo_set_fill_rule(cr_, rule == FillRule::evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    double x0, y0, x1, y1;
    cairo_fill_extents(cr_, &x0, &y0, &x1, &y1);
    cairo_save(cr_);
    cairo_clip(cr_);
    setGradientSource(gradient, Rect(x0, y0, x1 - x0, y1 - y0));
    cairo_paint(cr_);
    cairo_restore(cr_);
}

bool CairoCanvas::fillGradientThroughCoverage(const Path& path, const Gradient& gradient) {
    // Only on a canvas drawn whole (a key cap's image, a kept drawing): its shapes
    // stand at the same place in the same box drawing after drawing, so their
    // coverage is found kept; the window's areas cut them anew every frame.
    WideTarget t;
    if (!areas_.empty() || !layers_.empty() || !wideTarget(cr_, t)) return false;
    addPath(cr_, path);
    double x0, y0, x1, y1;
    cairo_fill_extents(cr_, &x0, &y0, &x1, &y1);
    cairo_new_path(cr_);
    // Small shapes only: a large one's coverage would push the glass's out of the
    // few MB they share.
    const auto [minX, minY, maxX, maxY] = deviceBoxOf(cr_, x0, y0, x1, y1);
    if ((maxX - minX) * (maxY - minY) > 256.0 * 256.0) return false;
    int ox = 0, oy = 0;
    cairo_surface_t* image = gradientImage(gradient, Rect(x0, y0, x1 - x0, y1 - y0), ox, oy);
    if (!image) return true;
    cairo_matrix_t matrix;
    cairo_get_matrix(cr_, &matrix);
    // What cairo's clip to the path and a paint of the gradient through it would lay.
    cairo_surface_t* coverage =
        coverageOf(matrix, path, ox, oy, cairo_image_surface_get_width(image), cairo_image_surface_get_height(image));
    layThroughCoverage(t, image, coverage, ox, oy);
    cairo_surface_destroy(coverage);
    cairo_surface_destroy(image);
    return true;
}

void CairoCanvas::stroke(const Path& path, const Gradient& gradient, double lineWidth) {
    addPath(cr_, path);
    cairo_set_line_width(cr_, lineWidth);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    double x0, y0, x1, y1;
    cairo_stroke_extents(cr_, &x0, &y0, &x1, &y1);
    cairo_push_group_with_content(cr_, CAIRO_CONTENT_ALPHA);
    cairo_set_source_rgba(cr_, 0, 0, 0, 1);
    cairo_stroke(cr_);
    cairo_pattern_t* mask = cairo_pop_group(cr_);
    setGradientSource(gradient, Rect(x0, y0, x1 - x0, y1 - y0));
    cairo_mask(cr_, mask);
    cairo_pattern_destroy(mask);
    cairo_set_source_rgba(cr_, 0, 0, 0, 0);
}

void CairoCanvas::fill(const Path& path, const Color& color, FillRule rule) {
    if (const auto dots = dotsOf(path); dots && layDots(dots->centres, dots->radius, color)) return;
    addPath(cr_, path);
    cairo_set_fill_rule(cr_, rule == FillRule::evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    setColor(cr_, color, appearance_);
    cairo_fill(cr_);
}

const CairoCanvas::ClipCoverage* CairoCanvas::shapedClipCoverage() {
    cairo_surface_t* target = cairo_get_group_target(cr_);
    if (clipCoverage_ && clipCoverage_->serial == clipSerial_ && clipCoverage_->cr == cr_ &&
        clipCoverage_->target == target)
        return clipCoverage_.get();
    clipCoverage_.reset();
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    double x0, y0, x1, y1;
    cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
    // A clip over much of a window is made anew too seldom to keep.
    if ((x1 - x0) * (y1 - y0) > 512.0 * 512.0) {
        cairo_restore(cr_);
        return nullptr;
    }
    cairo_surface_t* coverage = nullptr;
    auto kept = std::make_unique<ClipCoverage>();
    kept->group = clipCoverage(cr_, coverage);
    cairo_restore(cr_);
    if (!kept->group) return nullptr;
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(coverage, &ox, &oy);
    if (ox != std::floor(ox) || oy != std::floor(oy)) return nullptr;
    kept->serial = clipSerial_;
    kept->cr = cr_;
    kept->target = target;
    kept->data = cairo_image_surface_get_data(coverage);
    kept->stride = cairo_image_surface_get_stride(coverage);
    kept->width = cairo_image_surface_get_width(coverage);
    kept->height = cairo_image_surface_get_height(coverage);
    kept->ox = static_cast<int>(ox), kept->oy = static_cast<int>(oy);
    clipCoverage_ = std::move(kept);
    return clipCoverage_.get();
}

void CairoCanvas::fillDots(const std::vector<Point>& centres, double radius, const Color& color) {
    // One dot is cheaper filled than its sprite made.
    if (centres.size() >= 2 && radius > 0 && standApart(centres, radius) && layDots(centres, radius, color)) return;
    Canvas::fillDots(centres, radius, color);
}

bool CairoCanvas::layDots(const std::vector<Point>& centres, double pointRadius, const Color& color) {
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    if (m.xy != 0 || m.yx != 0 || m.xx != m.yy || !(m.xx > 0)) return false;
    // Dots of a matrix are a few pixels across; a larger circle is no cheaper kept.
    const double radius = pointRadius * m.xx;
    if (!(radius <= 16)) return false;
    // Laid by our own loop onto an image; under a clip that is not whole-pixel boxes,
    // through the clip's coverage as well.
    WideTarget t;
    bool shaped = false;
    if (!wideTarget(cr_, t, false, &shaped, true)) return false;
    const ClipCoverage* clip = shaped ? shapedClipCoverage() : nullptr;
    if (shaped && !clip) return false;
    // Each dot's whole pixel and its place within it.
    struct Placed {
        int x, y, qx, qy;
    };
    std::vector<Placed> placed;
    placed.reserve(centres.size());
    int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
    const int reach = static_cast<int>(std::ceil(2 * radius)) + 1;
    for (const Point& c : centres) {
        const double left = (c.x * m.xx + m.x0 - radius) * kDotPlaces, top = (c.y * m.yy + m.y0 - radius) * kDotPlaces;
        if (!(std::abs(left) < 1e9 && std::abs(top) < 1e9)) return false;
        const long long lx = std::llround(left), ly = std::llround(top);
        const long long px = lx >= 0 ? lx / kDotPlaces : -((-lx + kDotPlaces - 1) / kDotPlaces);
        const long long py = ly >= 0 ? ly / kDotPlaces : -((-ly + kDotPlaces - 1) / kDotPlaces);
        const Placed p{static_cast<int>(px), static_cast<int>(py), static_cast<int>(lx - px * kDotPlaces),
                       static_cast<int>(ly - py * kDotPlaces)};
        placed.push_back(p);
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x + reach), y1 = std::max(y1, p.y + reach);
    }
    if (!clipReaches(x0, y0, x1, y1)) return true;
    // Under a shaped clip a dot's pixels show whole or not at all, or the path is
    // filled by cairo: where the clip's edge crosses a pixel of a dot it cuts the
    // dot's own shape, which the clip's coverage times the dot's would not give.
    const auto clipAt = [clip](int x, int y) {
        const int cx = x + clip->ox, cy = y + clip->oy;
        return cy >= 0 && cy < clip->height && cx >= 0 && cx < clip->width
                   ? int(clip->data[std::ptrdiff_t(cy) * clip->stride + cx])
                   : 0;
    };
    cairo_surface_t* mask = nullptr;
    {
        std::lock_guard lock(dotSpritesLock());
        DotSprites& sprites = dotSprites(radius);
        if (clip)
            for (const Placed& p : placed) {
                const DotSprite& s = sprites.at(p.qx, p.qy);
                for (int row = 0; row < s.height; ++row)
                    for (int k = 0; k < s.width; ++k)
                        if (s.bytes[std::size_t(row) * std::size_t(s.width) + std::size_t(k)]) {
                            const int c = clipAt(p.x + k, p.y + row);
                            if (c != 0 && c != 255) return false;
                        }
            }
        const int w = x1 - x0, h = y1 - y0;
        mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
        unsigned char* bytes = cairo_image_surface_get_data(mask);
        const int stride = cairo_image_surface_get_stride(mask);
        for (const Placed& p : placed) {
            const DotSprite& s = sprites.at(p.qx, p.qy);
            for (int row = 0; row < s.height; ++row) {
                unsigned char* out = bytes + std::ptrdiff_t(p.y - y0 + row) * stride + (p.x - x0);
                const std::uint8_t* in = s.bytes.data() + std::size_t(row) * std::size_t(s.width);
                for (int k = 0; k < s.width; ++k)
                    if (in[k] && (!clip || clipAt(p.x + k, p.y + row)))
                        out[k] = static_cast<unsigned char>(std::min(255, out[k] + in[k]));
            }
        }
    }
    cairo_surface_mark_dirty(mask);
    layThroughMask(t, mask, x0, y0, colourPixel(color.resolve(appearance_)));
    cairo_surface_destroy(mask);
    return true;
}

void CairoCanvas::stroke(const Path& path, const Color& color, double lineWidth) {
    addPath(cr_, path);
    setColor(cr_, color, appearance_);
    cairo_set_line_width(cr_, lineWidth);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr_);
}

void CairoCanvas::drawText(const TextLayout& layout, Point topLeft, const Color& color) {
    cairo_save(cr_);
    cairo_new_path(cr_);
    cairo_move_to(cr_, topLeft.x, topLeft.y);
    setColor(cr_, color, appearance_);
    layout.draw(cr_);
    cairo_restore(cr_);
}

void CairoCanvas::drawRichText(const RichTextLayout& layout, Point topLeft) {
    cairo_save(cr_);
    cairo_translate(cr_, topLeft.x, topLeft.y);
    layout.draw(cr_, appearance_);
    cairo_restore(cr_);
}

namespace {

// How many device pixels each pixel of a frosted backdrop's blur spans: the whole
// scale at least, and twice that (up to four) for a wide blur, 5 pixels or more
// where it is done, which loses nothing worth keeping at that resolution for a
// quarter of the work. (A shadow's shape, drawn at that resolution, would lose its
// edge: shadows stay at the whole scale.)
int blurFactor(cairo_t* cr, double deviceRadius) {
    int f = cairo_detail::wholeScale(cr);
    while (2 * f <= 4 && deviceRadius / (2 * f) >= 5) f *= 2;
    return f;
}

// `surface` blurred by `radius` (a new reference): a blur of the same pixels done
// before is taken from the cache, so a panel drawn again over the same backdrop (the
// next page of candidates in the same shape) blurs nothing anew. The surface
// returned is never drawn into again.
cairo_surface_t* blurredByContent(const char* kind, cairo_surface_t* surface, double radius) {
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const int channels = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_A8 ? 1 : 4;
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const std::size_t rowBytes = static_cast<std::size_t>(w) * channels;
    // 64 bits mixed a word at a time.
    std::uint64_t hash = 0x9E3779B97F4A7C15ull;
    auto mix = [&hash](std::uint64_t word) {
        hash = (hash ^ word) * 0xBF58476D1CE4E5B9ull;
        hash ^= hash >> 31;
    };
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
        std::size_t i = 0;
        for (; i + 8 <= rowBytes; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, row + i, 8);
            mix(word);
        }
        std::uint64_t tail = 0;
        std::memcpy(&tail, row + i, rowBytes - i);
        mix(tail ^ (static_cast<std::uint64_t>(y) << 48));
    }
    char key[128];
    std::snprintf(key, sizeof key, "%s|%dx%dx%d|%.6g|%016llx", kind, w, h, channels, radius,
                  static_cast<unsigned long long>(hash));
    if (cairo_surface_t* kept = DrawingCache::blurs().find(key)) return kept;
    cairo_detail::blurSurface(surface, radius);
    cairo_surface_flush(surface);
    DrawingCache::blurs().keep(key, surface);
    return cairo_surface_reference(surface);
}

}  // namespace

void CairoCanvas::clear() {
    cairo_save(cr_);
    cairo_reset_clip(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr_);
    cairo_restore(cr_);
}

void CairoCanvas::redraw(const std::vector<Rect>& areas, const std::function<void(Canvas&)>& draw) {
    if (areas.empty()) return;
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    cairo_new_path(cr_);
    for (const Rect& a : areas) {
        const double x0 = std::floor(a.minX()), y0 = std::floor(a.minY());
        cairo_rectangle(cr_, x0, y0, std::ceil(a.maxX()) - x0, std::ceil(a.maxY()) - y0);
    }
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr_);
    cairo_restore(cr_);
    // The clip again, in a save of the canvas's own so that draw() starts from its state.
    save();
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    for (const Rect& a : areas) {
        const double x0 = std::floor(a.minX()), y0 = std::floor(a.minY());
        cairo_rectangle(cr_, x0, y0, std::ceil(a.maxX()) - x0, std::ceil(a.maxY()) - y0);
    }
    cairo_restore(cr_);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr_);
    ++clipSerial_;
    areas_.clear();
    for (const Rect& a : areas) {
        const Box b{static_cast<int>(std::floor(a.minX())), static_cast<int>(std::floor(a.minY())),
                    static_cast<int>(std::ceil(a.maxX())), static_cast<int>(std::ceil(a.maxY()))};
        if (b.x0 < b.x1 && b.y0 < b.y1) areas_.push_back(b);
    }
    // Nothing at all to draw again still leaves the clip, not the whole surface.
    if (areas_.empty()) areas_.push_back({0, 0, 0, 0});
    draw(*this);
    areas_.clear();
    restore();
}

bool CairoCanvas::clipReaches(double x0, double y0, double x1, double y1) const {
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    double cx0, cy0, cx1, cy1;
    cairo_clip_extents(cr_, &cx0, &cy0, &cx1, &cy1);
    cairo_restore(cr_);
    return std::max(x0, cx0) < std::min(x1, cx1) && std::max(y0, cy0) < std::min(y1, cy1);
}

std::optional<Rect> CairoCanvas::visibleBounds() const {
    double x0, y0, x1, y1;
    cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
    return Rect(x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0));
}

void CairoCanvas::clipAround(const Rect& rect) {
    ++clipSerial_;
    // The device box of its corners: whole-pixel boxes are the clip cairo lays
    // drawings through without a mask of its own.
    const auto box = deviceBox(cr_, rect);
    if (!box) {
        clip(Path::rect(rect));
        return;
    }
    const auto [minX, minY, maxX, maxY] = *box;
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    cairo_identity_matrix(cr_);
    cairo_new_path(cr_);
    const double x0 = std::floor(minX), y0 = std::floor(minY);
    cairo_rectangle(cr_, x0, y0, std::ceil(maxX) - x0, std::ceil(maxY) - y0);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr_);
    cairo_set_matrix(cr_, &m);
}

bool CairoCanvas::clipsNothing() const {
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr_);
    cairo_restore(cr_);
    bool whole = false;
    if (list->status == CAIRO_STATUS_SUCCESS && list->num_rectangles == 1) {
        const cairo_rectangle_t& r = list->rectangles[0];
        whole = r.x <= 0 && r.y <= 0 && r.x + r.width >= pixelWidth() && r.y + r.height >= pixelHeight();
    }
    cairo_rectangle_list_destroy(list);
    return whole;
}

void CairoCanvas::drawShadow(const Path& path, const Color& color, double radius, Vector offset) {
    const Rgba c = color.resolve(appearance_);
    const cairo_detail::ShadowMask shadow(cr_, path, radius, offset, c.a);
    // Nothing to blur where the clip shows none of it (a window drawing part of itself).
    if (shadow.empty() || !clipReaches(shadow.x, shadow.y, shadow.x + shadow.width, shadow.y + shadow.height)) return;
    cairo_surface_t* mask = shadow.surface();
    if (!maskWide(cr_, mask, shadow.x, shadow.y, c)) {
        cairo_save(cr_);
        cairo_identity_matrix(cr_);
        cairo_set_source_rgba(cr_, c.r, c.g, c.b, c.a);
        // At a whole pixel and unscaled: pixman's fast road for a colour through a mask.
        cairo_mask_surface(cr_, mask, shadow.x, shadow.y);
        cairo_restore(cr_);
    }
    cairo_surface_destroy(mask);
}

void CairoCanvas::drawShadowWithin(const Path& within, const Path& path, const Color& color, double radius,
                                   Vector offset) {
    // Under a clip of whole-pixel boxes, the shape's clip is its coverage multiplied
    // into the mask: no mask of cairo's own, and the mask laid by our loop.
    WideTarget t;
    if (!wideTarget(cr_, t)) {
        Canvas::drawShadowWithin(within, path, color, radius, offset);
        return;
    }
    const Rgba c = color.resolve(appearance_);
    const cairo_detail::ShadowMask shadow(cr_, path, radius, offset, c.a);
    if (shadow.empty() || !clipReaches(shadow.x, shadow.y, shadow.x + shadow.width, shadow.y + shadow.height)) return;
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    cairo_surface_t* mask = shadow.surface();
    cairo_surface_t* shown = coverageOf(m, within, shadow.x, shadow.y, shadow.width, shadow.height);
    coverageTimes(shown, mask);
    cairo_surface_destroy(mask);
    layThroughMask(t, shown, shadow.x, shadow.y, colourPixel(c));
    cairo_surface_destroy(shown);
}

void CairoCanvas::blurBackdrop(const Path& path, double radius) { frost(path, radius, {}); }

void CairoCanvas::tintedBackdrop(const Path& path, double radius, const std::vector<Color>& tints) {
    if (!frost(path, radius, tints))
        for (const Color& tint : tints) fill(path, tint);
}

bool CairoCanvas::frost(const Path& path, double radius, const std::vector<Color>& tints) {
    // Copy the finished pixels under the shape, blur the copy and lay it back inside
    // the shape.
    addPath(cr_, path);
    // In device pixels, from the device path (as for a shadow).
    double minX, minY, maxX, maxY;
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    cairo_path_extents(cr_, &minX, &minY, &maxX, &maxY);
    cairo_restore(cr_);
    double scaledRadius = radius, unused = 0;
    cairo_user_to_device_distance(cr_, &scaledRadius, &unused);
    scaledRadius = std::abs(scaledRadius);
    const int pad = static_cast<int>(std::ceil(scaledRadius * 1.5)) + 1;
    const int ox = std::max(0, static_cast<int>(std::floor(minX)) - pad);
    const int oy = std::max(0, static_cast<int>(std::floor(minY)) - pad);
    const int ex = std::min(pixelWidth(), static_cast<int>(std::ceil(maxX)) + pad);
    const int ey = std::min(pixelHeight(), static_cast<int>(std::ceil(maxY)) + pad);
    if (ex <= ox || ey <= oy || !clipReaches(ox, oy, ex, ey)) {
        cairo_new_path(cr_);
        return true;  // nothing of the shape shows
    }
    // At 2× the pixels are taken down to 1× (each block of four averaged; coarser
    // for a wide blur), blurred there and stretched back inside the shape.
    const int f = blurFactor(cr_, scaledRadius);
    cairo_surface_t* copy = cairo_detail::shrunkSurface(surface_, ox, oy, ex - ox, ey - oy, f);
    {
        cairo_surface_t* blurred = blurredByContent("backdrop", copy, scaledRadius / f);
        cairo_surface_destroy(copy);
        copy = blurred;
    }

    cairo_save(cr_);
    cairo_matrix_t userMatrix;
    cairo_get_matrix(cr_, &userMatrix);
    // Under a clip of whole-pixel boxes the blur is laid through the shape's coverage
    // by our own loop; the shape's clip still gives where it may show.
    WideTarget wide;
    const bool ownLoop = wideTarget(cr_, wide);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr_);  // the shape added above
    cairo_identity_matrix(cr_);
    int px = ox, py = oy;
    if (f > 1) {
        // Stretched here, as the shadow's mask is; only where the clip lets the shape
        // show (the blur's margin around it is never laid down).
        double cx0, cy0, cx1, cy1;
        cairo_clip_extents(cr_, &cx0, &cy0, &cx1, &cy1);
        const int x0 = std::max(ox, static_cast<int>(std::floor(cx0)));
        const int y0 = std::max(oy, static_cast<int>(std::floor(cy0)));
        const int x1 = std::min(ex, static_cast<int>(std::ceil(cx1)));
        const int y1 = std::min(ey, static_cast<int>(std::ceil(cy1)));
        if (x1 <= x0 || y1 <= y0) {
            cairo_restore(cr_);
            cairo_surface_destroy(copy);
            return true;
        }
        cairo_surface_t* stretched = cairo_detail::stretchedWindow(copy, f, x0 - ox, y0 - oy, x1 - x0, y1 - y0);
        cairo_surface_destroy(copy);
        copy = stretched;
        px = x0, py = y0;
        // The stretch is this drawing's own: the tints go over all of it before it is
        // laid down, one pass instead of a fill of the shape each. Inside the shape
        // that is what the fills give; on its outline the tinted glass takes its
        // share of a part-covered pixel once, as one material.
        if (!tints.empty()) {
            // One colour that is the tints over each other.
            Rgba all;
            for (const Color& tint : tints) all = over(tint.resolve(appearance_), all);
            if (all.a > 0) {
                cairo_t* tc = cairo_create(copy);
                cairo_set_source_rgba(tc, all.r, all.g, all.b, all.a);
                cairo_paint(tc);
                cairo_destroy(tc);
            }
        }
    }
    if (ownLoop) {
        cairo_surface_t* shown = coverageOf(userMatrix, path, px, py, cairo_image_surface_get_width(copy),
                                            cairo_image_surface_get_height(copy));
        layThroughCoverage(wide, copy, shown, px, py);
        cairo_surface_destroy(shown);
    } else {
        cairo_set_source_surface(cr_, copy, px, py);
        cairo_paint(cr_);
    }
    cairo_restore(cr_);
    cairo_surface_destroy(copy);
    // Unstretched, the copy may be the kept blur: the tints are filled after it.
    return f > 1;
}

std::optional<CairoCanvas::CachedPlace> CairoCanvas::cachedPlace(const std::string& key, const Rect& bounds,
                                                                 bool wholePixel) const {
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    // Only an upright, evenly scaled drawing lands on the pixel grid as it was kept.
    if (m.xy != 0 || m.yx != 0 || m.xx <= 0 || m.xx != m.yy || bounds.width() <= 0 || bounds.height() <= 0 ||
        bounds.width() * m.xx > 4096 || bounds.height() * m.xx > 4096)
        return std::nullopt;
    CachedPlace p;
    p.scale = m.xx;
    double x = bounds.minX(), y = bounds.minY();
    cairo_user_to_device(cr_, &x, &y);
    // The corner's place within its pixel, to a quarter pixel: a shape moving across
    // the pixels needs at most sixteen images, each within an eighth of a pixel. Or
    // the whole pixel at or before where it truly stands: one image for every place.
    const double exactX = x + drift_.dx, exactY = y + drift_.dy;
    if (wholePixel)
        x = std::floor(exactX), y = std::floor(exactY);
    else
        x = std::round(x * 4) / 4, y = std::round(y * 4) / 4;
    p.off = {exactX - x, exactY - y};
    p.px = static_cast<int>(std::floor(x)), p.py = static_cast<int>(std::floor(y));
    p.fx = x - p.px, p.fy = y - p.py;
    p.key = DrawingKey(key).exact(p.scale).fixed(p.fx, 2).fixed(p.fy, 2).number(static_cast<int>(appearance_)).str();
    return p;
}

bool CairoCanvas::holdsCached(const std::string& key, const Rect& bounds) const {
    const auto place = cachedPlace(key, bounds);
    if (!place) return false;
    cairo_surface_t* image = DrawingCache::shared().find(place->key);
    if (!image) return false;
    cairo_surface_destroy(image);
    return true;
}

bool CairoCanvas::clearUnder(const Rect& rect) const {
    // The rectangle's device box, taken out to whole pixels and to the surface.
    const auto box = deviceBox(cr_, rect);
    if (!box) return false;
    const auto [minX, minY, maxX, maxY] = *box;
    const int x0 = std::max(0, static_cast<int>(std::floor(minX)));
    const int y0 = std::max(0, static_cast<int>(std::floor(minY)));
    const int x1 = std::min(pixelWidth(), static_cast<int>(std::ceil(maxX)));
    const int y1 = std::min(pixelHeight(), static_cast<int>(std::ceil(maxY)));
    if (x1 <= x0 || y1 <= y0) return true;
    cairo_surface_flush(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    for (int y = y0; y < y1; ++y) {
        // A row at a time, without a branch per pixel.
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride) + x0;
        uint32_t any = 0;
        for (int x = 0; x < x1 - x0; ++x) any |= row[x];
        if (any) return false;
    }
    return true;
}

std::unique_ptr<CairoCanvas> CairoCanvas::keptCanvas(const CachedPlace& at, const Rect& bounds) const {
    const double scale = at.scale;
    const int w = static_cast<int>(std::ceil(bounds.width() * scale + at.fx));
    const int h = static_cast<int>(std::ceil(bounds.height() * scale + at.fy));
    // Memory a drawing let go of, when there is some of the size: already faulted in.
    std::unique_ptr<CairoCanvas> kept;
    if (cairo_surface_t* spare = DrawingCache::shared().takeSpare(w, h)) {
        kept = std::make_unique<CairoCanvas>(spare, scale, appearance_);  // cleared first
        cairo_surface_destroy(spare);
    } else {
        kept = std::make_unique<CairoCanvas>(Size{w / scale, h / scale}, scale, appearance_);
    }
    kept->translate(at.fx / scale - bounds.minX(), at.fy / scale - bounds.minY());
    kept->drift_ = at.off;
    return kept;
}

cairo_surface_t* CairoCanvas::makeKept(const CachedPlace& at, const Rect& bounds,
                                      const std::function<void(Canvas&)>& draw) const {
    const auto kept = keptCanvas(at, bounds);
    draw(*kept);
    cairo_surface_flush(kept->surface_);
    DrawingCache::shared().keep(at.key, kept->surface_);  // the cache takes its own reference
    return cairo_surface_reference(kept->surface_);
}

void CairoCanvas::drawCached(const std::string& key, const Rect& bounds, const std::function<void(Canvas&)>& draw) {
    if (const auto at = cachedPlace(key, bounds))
        layCached(*at, bounds, draw);
    else
        draw(*this);
}

void CairoCanvas::drawCachedOnPixel(const std::string& key, const Rect& bounds,
                                    const std::function<void(Canvas&)>& draw) {
    const auto at = cachedPlace(key, bounds, true);
    if (!at) {
        draw(*this);
        return;
    }
    const auto drawnThere = [&] {
        save();
        const Vector snap = snapTo(*at);
        translate(snap.dx, snap.dy);
        draw(*this);
        restore();
    };
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr_);
    cairo_restore(cr_);
    const cairo_status_t status = list->status;
    const bool whole = wholePixelBoxes(list);
    cairo_rectangle_list_destroy(list);
    // Through whole pixels of a clip the image lands as the drawing would.
    if (whole) {
        layCached(*at, bounds, draw);
        return;
    }
    const ClipCoverage* clip = status == CAIRO_STATUS_CLIP_NOT_REPRESENTABLE ? shapedClipCoverage() : nullptr;
    if (!clip) {
        drawnThere();
        return;
    }
    // Where a shaped clip's edge crosses a pixel it cuts the drawing's own edges
    // there, which its coverage times the image's would not give: those pixels are
    // drawn, the rest laid from the image.
    const int w = static_cast<int>(std::ceil(bounds.width() * at->scale));
    const int h = static_cast<int>(std::ceil(bounds.height() * at->scale));
    const auto kind = [](int coverage) { return coverage == 0 ? 0 : coverage == 255 ? 1 : 2; };
    std::vector<cairo_rectangle_int_t> inside, edge;
    for (int y = at->py; y < at->py + h; ++y) {
        const int cy = y + clip->oy;
        if (cy < 0 || cy >= clip->height) continue;
        const unsigned char* row = clip->data + std::ptrdiff_t(cy) * clip->stride;
        int x = std::max(at->px, -clip->ox);
        const int end = std::min(at->px + w, clip->width - clip->ox);
        while (x < end) {
            const int c = row[x + clip->ox];
            int run = x + 1;
            while (run < end && kind(row[run + clip->ox]) == kind(c)) ++run;
            if (c != 0) (c == 255 ? inside : edge).push_back({x, y, run - x, 1});
            x = run;
        }
    }
    const auto clipTo = [this](const std::vector<cairo_rectangle_int_t>& boxes) {
        cairo_matrix_t m;
        cairo_get_matrix(cr_, &m);
        cairo_identity_matrix(cr_);
        for (const auto& b : boxes) cairo_rectangle(cr_, b.x, b.y, b.width, b.height);
        cairo_clip(cr_);
        cairo_set_matrix(cr_, &m);
        ++clipSerial_;
    };
    if (!inside.empty()) {
        // Under a shaped clip cairo fills a shape by sampling its coverage, not as
        // exactly as on its own: the image is made under one too (wholly around it).
        CachedPlace shaped = *at;
        shaped.key += "|underShape";
        const double reach = std::max(bounds.width(), bounds.height());
        const Path around = Path::ellipse(bounds.insetBy(-reach, -reach));
        save();
        clipTo(inside);
        layCached(shaped, bounds, [&](Canvas& k) {
            k.clip(around);
            draw(k);
        });
        restore();
    }
    if (!edge.empty()) {
        save();
        clipTo(edge);
        drawnThere();
        restore();
    }
}

std::optional<Vector> CairoCanvas::pixelSnap(const Rect& bounds) const {
    const auto at = cachedPlace("", bounds, true);
    if (!at) return std::nullopt;
    return snapTo(*at);
}

Vector CairoCanvas::snapTo(const CachedPlace& at) const {
    return {(drift_.dx - at.off.dx) / at.scale, (drift_.dy - at.off.dy) / at.scale};
}

void CairoCanvas::layCached(const CachedPlace& at, const Rect& bounds, const std::function<void(Canvas&)>& draw) {
    cairo_surface_t* image = DrawingCache::shared().find(at.key);
    if (!image) image = makeKept(at, bounds, draw);
    laySurface(image, at.px, at.py);
    cairo_surface_destroy(image);
}

void CairoCanvas::laySurface(cairo_surface_t* image, int px, int py) {
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    cairo_set_source_surface(cr_, image, px, py);
    if (!paintWide(cr_, cairo_get_source(cr_), 1)) cairo_paint(cr_);
    cairo_restore(cr_);
}

void CairoCanvas::makeCached(const std::vector<CachedDrawing>& drawings) {
    struct Job {
        CachedPlace at;
        const CachedDrawing* drawing;
    };
    std::vector<Job> jobs;
    std::unordered_set<std::string> taken;
    for (const CachedDrawing& d : drawings) {
        auto at = cachedPlace(d.key, d.bounds);
        if (!at || taken.count(at->key)) continue;
        if (cairo_surface_t* held = DrawingCache::shared().find(at->key)) {
            cairo_surface_destroy(held);
            continue;
        }
        taken.insert(at->key);
        jobs.push_back({std::move(*at), &d});
    }
    drawTogether(jobs.size(), [&](std::size_t i) {
        cairo_surface_destroy(makeKept(jobs[i].at, jobs[i].drawing->bounds, jobs[i].drawing->draw));
    });
}

struct CairoCanvas::Making {
    std::string key;
    std::unique_ptr<CairoCanvas> canvas;
    int done = 0;
};

bool CairoCanvas::prepareCached(const std::string& key, const Rect& bounds, const std::function<void(Canvas&)>& draw,
                                int rows) {
    const auto at = cachedPlace(key, bounds);
    if (!at) return true;
    if (making_ && making_->key != at->key) making_.reset();
    if (!making_) {
        if (cairo_surface_t* held = DrawingCache::shared().find(at->key)) {
            cairo_surface_destroy(held);
            return true;
        }
        making_ = std::make_unique<Making>(Making{at->key, keptCanvas(*at, bounds), 0});
    }
    CairoCanvas& kept = *making_->canvas;
    const int height = kept.pixelHeight();
    const int end = std::min(height, making_->done + std::max(1, rows));
    // The rows, as the window draws an area again.
    cairo_save(kept.cr_);
    cairo_matrix_t m;
    cairo_get_matrix(kept.cr_, &m);
    cairo_identity_matrix(kept.cr_);
    cairo_rectangle(kept.cr_, 0, making_->done, kept.pixelWidth(), end - making_->done);
    cairo_clip(kept.cr_);
    cairo_set_matrix(kept.cr_, &m);
    draw(kept);
    cairo_restore(kept.cr_);
    making_->done = end;
    if (end < height) return false;
    cairo_surface_flush(kept.surface_);
    DrawingCache::shared().keep(making_->key, kept.surface_);  // the cache takes its own reference
    making_.reset();
    return true;
}

namespace {

// A Cairo surface over the image's pixels (read only; Cairo does not write a source).
cairo_surface_t* surfaceFor(const Image& image) {
    return cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(image.data())), CAIRO_FORMAT_ARGB32,
        image.pixelWidth(), image.pixelHeight(), image.stride());
}

}  // namespace

namespace {

// An image stretched over `rect` (its pixels sampled bilinearly: scaled images
// here are soft, a blurred glow, and it keeps a full-window image cheap to draw
// every frame).
void paintImage(cairo_t* cr, const Image& image, const Rect& rect, double opacity, cairo_operator_t op) {
    if (image.isEmpty() || rect.width() <= 0 || rect.height() <= 0 || opacity <= 0) return;
    cairo_surface_t* source = surfaceFor(image);
    cairo_save(cr);
    cairo_rectangle(cr, rect.minX(), rect.minY(), rect.width(), rect.height());
    cairo_clip(cr);
    cairo_translate(cr, rect.minX(), rect.minY());
    cairo_scale(cr, rect.width() / image.pixelWidth(), rect.height() / image.pixelHeight());
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_set_operator(cr, op);
    if (opacity >= 1)
        cairo_paint(cr);
    else
        cairo_paint_with_alpha(cr, opacity);
    cairo_restore(cr);
    cairo_surface_destroy(source);
}

}  // namespace

void CairoCanvas::drawImage(const Image& image, const Rect& rect) {
    paintImage(cr_, image, rect, 1.0, CAIRO_OPERATOR_OVER);
}

void CairoCanvas::blendImage(const Image& image, const Rect& rect, double opacity, BlendMode blend) {
    // Plus darker has no operator of its own: the layer joins it pixel by pixel.
    if (blend == BlendMode::plusDarker) {
        Canvas::blendImage(image, rect, opacity, blend);
        return;
    }
    paintImage(cr_, image, rect, opacity, operatorFor(blend));
}

void CairoCanvas::drawTiledImage(const Image& image, const Rect& rect, double opacity, BlendMode blend) {
    if (image.isEmpty() || rect.width() <= 0 || rect.height() <= 0) return;
    cairo_surface_t* source = surfaceFor(image);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(source);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    // Tiles are textures (grain): pixels stay pixels, no smoothing across the seams.
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    // Pattern space is pixels; one tile spans the image's size in points.
    cairo_matrix_t m;
    cairo_matrix_init_scale(&m, image.pixelScale(), image.pixelScale());
    cairo_matrix_translate(&m, -rect.minX(), -rect.minY());
    cairo_pattern_set_matrix(pattern, &m);
    cairo_save(cr_);
    cairo_rectangle(cr_, rect.minX(), rect.minY(), rect.width(), rect.height());
    cairo_clip(cr_);
    const bool darker = blend == BlendMode::plusDarker;
    // Grain over a whole window: the same pixels from a table, without pixman's slow road.
    if (blend == BlendMode::overlay && cairo_detail::overlayTiled(cr_, source, m, std::clamp(opacity, 0.0, 1.0))) {
        cairo_restore(cr_);
        cairo_pattern_destroy(pattern);
        cairo_surface_destroy(source);
        return;
    }
    if (darker) cairo_push_group(cr_);
    cairo_set_source(cr_, pattern);
    cairo_set_operator(cr_, operatorFor(blend));
    cairo_paint_with_alpha(cr_, std::clamp(opacity, 0.0, 1.0));
    if (darker) compositePlusDarker();
    cairo_restore(cr_);
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(source);
}

Image CairoCanvas::image() const {
    cairo_surface_flush(surface_);
    Image out(pixelWidth(), pixelHeight(), scale_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    for (int y = 0; y < out.pixelHeight(); ++y)
        std::memcpy(out.mutableData() + static_cast<std::size_t>(y) * out.pixelWidth(), data + y * stride,
                    static_cast<std::size_t>(out.pixelWidth()) * 4);
    return out;
}

Point CairoCanvas::toDevice(Point p) const {
    cairo_user_to_device(cr_, &p.x, &p.y);
    return p;
}

std::optional<CairoCanvas::PixelStart> CairoCanvas::onWholePixel(const Rect& area) const {
    const Point corner = toDevice(area.origin);
    const double perPoint = toDevice({area.minX() + 1, area.minY()}).x - corner.x;
    if (!(perPoint > 0)) return std::nullopt;
    PixelStart p;
    p.fx = corner.x - std::floor(corner.x), p.fy = corner.y - std::floor(corner.y);
    p.scale = perPoint;
    p.area = Rect(area.minX() - p.fx / perPoint, area.minY() - p.fy / perPoint, area.width() + p.fx / perPoint,
                  area.height() + p.fy / perPoint);
    return p;
}

int CairoCanvas::pixelWidth() const { return cairo_image_surface_get_width(surface_); }
int CairoCanvas::pixelHeight() const { return cairo_image_surface_get_height(surface_); }

Rgba CairoCanvas::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) return {};
    cairo_surface_flush(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    const uint32_t v = *reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(surface_) + x * 4);
    const double a = ((v >> 24) & 0xff) / 255.0;
    if (a == 0) return {};
    return Rgba{((v >> 16) & 0xff) / 255.0 / a, ((v >> 8) & 0xff) / 255.0 / a, (v & 0xff) / 255.0 / a, a};
}

Result<void> CairoCanvas::writePng(const std::filesystem::path& file) const {
    cairo_surface_flush(surface_);
    // Opened here rather than by Cairo, which reports any failure as a bare "error
    // while writing to output stream": the message names the file and the reason.
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) return Error{"render", errno, "无法写入图片 " + file.string() + "：" + std::strerror(errno)};
    const cairo_status_t status = cairo_surface_write_to_png_stream(
        surface_,
        [](void* closure, const unsigned char* data, unsigned int length) {
            return std::fwrite(data, 1, length, static_cast<std::FILE*>(closure)) == length ? CAIRO_STATUS_SUCCESS
                                                                                            : CAIRO_STATUS_WRITE_ERROR;
        },
        out);
    const int writeError = std::ferror(out) ? errno : 0;
    const bool closed = std::fclose(out) == 0;
    if (status != CAIRO_STATUS_SUCCESS || !closed) {
        const int reason = writeError ? writeError : errno;
        return Error{"render", static_cast<int>(status),
                     "无法写入图片 " + file.string() + "：" +
                         (status == CAIRO_STATUS_WRITE_ERROR || !closed ? std::strerror(reason)
                                                                        : cairo_status_to_string(status))};
    }
    return {};
}

}  // namespace sivo
