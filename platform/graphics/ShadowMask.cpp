#include "platform/graphics/ShadowMask.h"

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/graphics/BoxBlur.h"
#include "platform/graphics/DrawingCache.h"

namespace sivo {

namespace {

std::atomic<bool> exactMasks{false};
std::atomic<bool> middlesCopied{true};
std::atomic<std::size_t> masksMade{0};

// A shadow moved by a fraction of a pixel changes by at most that fraction times
// the steepest slope of its blurred edge; kept masks are cut fine enough to stay
// within this many levels of 255 of the exact place.
constexpr double kLevels = 1.0;

// How many places a device pixel is cut into for a shadow of `alpha` blurred by
// boxes of half-width `box` at `factor` device pixels a mask pixel (a half for a
// card's at 2×, a quarter at 1×); 0 where even a 64th would be too coarse (a hard
// or barely blurred shape), drawn exactly.
int placesPerPixel(double alpha, int box, int factor) {
    // Three boxes of width w make a step's steepest slope (3w² + 1) / 4w³ per pixel.
    const double w = 2 * box + 1;
    const double slope = (3 * w * w + 1) / (4 * w * w * w) / factor;
    // A place rounded to 1/n lies up to 1/2n off on each axis; along a corner's
    // diagonal that moves the edge by √2 / 2n.
    for (int n = 2; n <= 64; n *= 2)
        if (255 * alpha * slope * std::sqrt(2.0) / (2 * n) <= kLevels) return n;
    return 0;
}

// Where a mask's straight middle along one axis is cut out before the blur: from
// column (or row) `at` of the cut mask, `count` copies of it stand for what was cut.
struct Cut {
    int at = 0, count = 0;
};

// A card's or a ring's middle, across one axis (x: 0, y: 1), is straight: no point
// of the shape lies there and only lines along the other axis cross it, so every
// mask column (or row) through it fills alike, and blurs alike once the blur's
// `reach` (in mask pixels) falls inside it. Those are made once and copied: a large
// card's shadow blurs its corners and edges, not its whole area. The shape is in
// device pixels, `f` of them a mask pixel.
Cut straightMiddle(const std::vector<Path::Element>& shape, int axis, int f, int reach) {
    auto along = [axis, f](Point p) { return (axis ? p.y : p.x) / f; };
    auto across = [axis](Point p) { return axis ? p.x : p.y; };
    std::vector<double> at;
    at.reserve(shape.size() * 3);
    for (const Path::Element& e : shape) {
        if (e.op != Path::Op::close) at.push_back(along(e.p));
        if (e.op == Path::Op::curve) at.push_back(along(e.c1)), at.push_back(along(e.c2));
    }
    std::sort(at.begin(), at.end());
    double a = 0, b = 0;
    for (std::size_t i = 1; i < at.size(); ++i)
        if (at[i] - at[i - 1] > b - a) a = at[i - 1], b = at[i];
    auto side = [&](Point p) { return along(p) <= a ? -1 : 1; };
    Point current{}, start{};
    for (const Path::Element& e : shape) {
        switch (e.op) {
            case Path::Op::move: current = start = e.p; break;
            case Path::Op::line:
                if (side(current) != side(e.p) && across(current) != across(e.p)) return {};
                current = e.p;
                break;
            case Path::Op::curve:
                if (side(current) != side(e.p) || side(e.c1) != side(e.p) || side(e.c2) != side(e.p)) return {};
                current = e.p;
                break;
            case Path::Op::close:
                if (side(current) != side(start) && across(current) != across(start)) return {};
                current = start;
                break;
        }
    }
    // The columns that blur alike, four of them kept (the stretch back to device
    // pixels samples two).
    const int first = static_cast<int>(std::ceil(a)) + reach, last = static_cast<int>(std::floor(b)) - reach;
    const int count = last - first - 4;
    if (count < 8) return {};
    return {first + 2, count};
}

// `source` (A8) made `width` × `height` again: the rows before `rows.at` and the
// columns before `columns.at` as they are, then copies of that row or column,
// then the rest.
cairo_surface_t* filledIn(cairo_surface_t* source, Cut columns, Cut rows, int width, int height) {
    cairo_surface_flush(source);
    const unsigned char* in = cairo_image_surface_get_data(source);
    const int ss = cairo_image_surface_get_stride(source);
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    unsigned char* o = cairo_image_surface_get_data(out);
    const int os = cairo_image_surface_get_stride(out);
    const int x = columns.count ? columns.at : width, k = columns.count;
    for (int r = 0; r < height; ++r) {
        const int from = rows.count == 0 || r < rows.at ? r : r < rows.at + rows.count ? rows.at : r - rows.count;
        const unsigned char* sr = in + static_cast<std::ptrdiff_t>(from) * ss;
        unsigned char* dr = o + static_cast<std::ptrdiff_t>(r) * os;
        std::memcpy(dr, sr, static_cast<std::size_t>(x));
        if (k) {
            std::memset(dr + x, sr[x], static_cast<std::size_t>(k));
            std::memcpy(dr + x + k, sr + x, static_cast<std::size_t>(width - x - k));
        }
    }
    cairo_surface_mark_dirty(out);
    return out;
}

template <typename T>
void append(std::string& key, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    key.append(bytes, sizeof(T));
}

}  // namespace

namespace cairo_detail {

DrawingCache& shadowMasks() {
    // A deck of sliding cards at 2× keeps a few of each card's places (a fifth of a
    // MB each); a shape scaling or moving by steps makes one a step, each on trial.
    // The trial share holds more than a frame's new masks (a deck's notch at 2×
    // makes about 3 MB): with less, a frame's new masks pushed out the still cards'
    // before the next frame could find them, and those were made again every frame.
    static auto* cache = new DrawingCache(32u << 20, 8u << 20);
    return *cache;
}

void setShadowMasksExact(bool exact) { exactMasks = exact; }

void setShadowMaskMiddlesCopied(bool copied) { middlesCopied = copied; }

std::size_t shadowMasksMade() { return masksMade; }

ShadowMask::ShadowMask(cairo_t* cr, const Path& path, double radius, Vector offset, double alpha) {
    if (path.isEmpty()) return;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    double dx = offset.dx, dy = offset.dy;
    cairo_matrix_transform_distance(&m, &dx, &dy);
    // The shape in device pixels, moved by the offset, and the corner of its points'
    // box (the curves' control points included: a wider box only pads the mask).
    shape_.reserve(path.elements().size());
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    auto device = [&](Point p) {
        double x = p.x, y = p.y;
        cairo_matrix_transform_point(&m, &x, &y);
        x += dx, y += dy;
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
        return Point{x, y};
    };
    for (const Path::Element& e : path.elements()) {
        Path::Element d{e.op, {}, {}, {}};
        if (e.op != Path::Op::close) d.p = device(e.p);
        if (e.op == Path::Op::curve) d.c1 = device(e.c1), d.c2 = device(e.c2);
        shape_.push_back(d);
    }
    if (!(maxX - minX < 16384) || !(maxY - minY < 16384) || !(std::abs(minX) < 1e6) || !(std::abs(minY) < 1e6)) {
        shape_.clear();
        return;
    }

    double deviceRadius = radius, unused = 0;
    cairo_matrix_transform_distance(&m, &deviceRadius, &unused);
    deviceRadius = std::abs(deviceRadius);
    // At 2× the shape goes into the mask at 1×, is blurred there and stretched back.
    factor_ = wholeScale(cr);
    blur_ = deviceRadius / factor_;
    const int grow = static_cast<int>(std::ceil(deviceRadius * 1.5)) + 2;
    const int box = blurBox(blur_);
    const int n = exactMasks ? 0 : placesPerPixel(std::clamp(alpha, 0.0, 1.0), box, factor_);

    // The corner's place, rounded to 1/n of a pixel for a kept mask, split into its
    // whole pixel and the rest; the shape moves by the rounding.
    const double cornerX = n ? std::round(minX * n) / n : minX, cornerY = n ? std::round(minY * n) / n : minY;
    const double wholeX = std::floor(cornerX), wholeY = std::floor(cornerY);
    const double moveX = cornerX - minX - (wholeX - grow), moveY = cornerY - minY - (wholeY - grow);
    x = static_cast<int>(wholeX) - grow;
    y = static_cast<int>(wholeY) - grow;
    width = 2 * grow + 1 + static_cast<int>(std::ceil(cornerX - wholeX + maxX - minX));
    height = 2 * grow + 1 + static_cast<int>(std::ceil(cornerY - wholeY + maxY - minY));
    if (n) {
        // The shape relative to its corner, to a 16th of a place: two shapes of one
        // key differ by less than that at any point.
        const double unit = 16.0 * n;
        key_.reserve(32 + shape_.size() * 12);
        append(key_, static_cast<std::int32_t>(n));
        append(key_, static_cast<std::int32_t>(factor_));
        append(key_, static_cast<std::int32_t>(grow));
        append(key_, static_cast<std::int32_t>(box));
        append(key_, static_cast<std::int32_t>(std::lround((cornerX - wholeX) * n)));
        append(key_, static_cast<std::int32_t>(std::lround((cornerY - wholeY) * n)));
        int spanX = 0, spanY = 0;
        auto add = [&](Point p) {
            const auto qx = static_cast<std::int32_t>(std::lround((p.x - minX) * unit));
            const auto qy = static_cast<std::int32_t>(std::lround((p.y - minY) * unit));
            spanX = std::max<int>(spanX, qx), spanY = std::max<int>(spanY, qy);
            append(key_, qx);
            append(key_, qy);
        };
        for (const Path::Element& e : shape_) {
            key_.push_back(static_cast<char>(e.op));
            if (e.op != Path::Op::close) add(e.p);
            if (e.op == Path::Op::curve) add(e.c1), add(e.c2);
        }
        // The size from the key alone, so that every shape of the key fits the mask.
        width = 2 * grow + 2 + static_cast<int>(std::ceil((cornerX - wholeX) + spanX / unit));
        height = 2 * grow + 2 + static_cast<int>(std::ceil((cornerY - wholeY) + spanY / unit));
    }
    for (Path::Element& e : shape_) {
        auto moved = [&](Point p) { return Point{p.x + moveX, p.y + moveY}; };
        e.p = moved(e.p), e.c1 = moved(e.c1), e.c2 = moved(e.c2);
    }
}

cairo_surface_t* ShadowMask::surface() const {
    if (key_.empty()) return make();
    if (cairo_surface_t* kept = shadowMasks().find(key_)) return kept;
    cairo_surface_t* made = make();
    shadowMasks().keep(key_, made);
    return made;
}

cairo_surface_t* ShadowMask::make() const {
    ++masksMade;
    const int f = factor_;
    // The straight middles cut by whole mask pixels (the shape moves by whole device
    // pixels, which a power of two takes down exactly).
    Cut columns, rows;
    if (middlesCopied && (f == 1 || f == 2 || f == 4)) {
        const int reach = 3 * blurBox(blur_);
        columns = straightMiddle(shape_, 0, f, reach);
        rows = straightMiddle(shape_, 1, f, reach);
    }
    auto cut = [f](double v, Cut c) { return c.count && v / f >= c.at ? v - double(c.count) * f : v; };
    const int cutWidth = width - columns.count * f, cutHeight = height - rows.count * f;
    cairo_surface_t* mask =
        cairo_image_surface_create(CAIRO_FORMAT_A8, (cutWidth + f - 1) / f, (cutHeight + f - 1) / f);
    cairo_t* mc = cairo_create(mask);
    cairo_scale(mc, 1.0 / f, 1.0 / f);
    for (const Path::Element& e : shape_) {
        const Point p{cut(e.p.x, columns), cut(e.p.y, rows)};
        const Point c1{cut(e.c1.x, columns), cut(e.c1.y, rows)}, c2{cut(e.c2.x, columns), cut(e.c2.y, rows)};
        switch (e.op) {
            case Path::Op::move: cairo_move_to(mc, p.x, p.y); break;
            case Path::Op::line: cairo_line_to(mc, p.x, p.y); break;
            case Path::Op::curve: cairo_curve_to(mc, c1.x, c1.y, c2.x, c2.y, p.x, p.y); break;
            case Path::Op::close: cairo_close_path(mc); break;
        }
    }
    cairo_set_source_rgba(mc, 0, 0, 0, 1);
    cairo_fill(mc);
    cairo_destroy(mc);
    blurSurface(mask, blur_);
    if (f > 1) {
        cairo_surface_t* stretched = stretchedMask(mask, f, cutWidth, cutHeight);
        cairo_surface_destroy(mask);
        mask = stretched;
    }
    if (!columns.count && !rows.count) return mask;
    cairo_surface_t* whole =
        filledIn(mask, {columns.at * f, columns.count * f}, {rows.at * f, rows.count * f}, width, height);
    cairo_surface_destroy(mask);
    return whole;
}

}  // namespace cairo_detail

}  // namespace sivo
