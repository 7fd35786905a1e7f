#include "platform/graphics/PathOperations.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sivo {

// Twice the signed area of a path's outline, taken through its points (enough to
// tell which way a convex outline runs).
double orientation(const Path& path) {
    double sum = 0;
    std::optional<Point> prev, first;
    for (const auto& e : path.elements()) {
        if (e.op == Path::Op::close) continue;
        if (!first) first = e.p;
        if (prev) sum += prev->x * e.p.y - e.p.x * prev->y;
        prev = e.p;
    }
    if (prev && first) sum += prev->x * first->y - first->x * prev->y;
    return sum;
}

// The same closed outline run the other way.
Path reversed(const Path& path) {
    const auto& el = path.elements();
    if (el.empty()) return path;
    Path out;
    // Endpoints: el[0] is the move; segment i ends at el[i].p and starts at el[i-1].p.
    std::size_t last = el.size();
    while (last > 0 && el[last - 1].op == Path::Op::close) --last;
    if (last == 0) return path;
    out.moveTo(el[0].p);
    if (!(el[last - 1].p == el[0].p)) out.lineTo(el[last - 1].p);
    for (std::size_t i = last - 1; i >= 1; --i) {
        const auto& seg = el[i];
        const Point start = el[i - 1].p;
        if (seg.op == Path::Op::curve)
            out.curveTo(start, seg.c2, seg.c1);
        else
            out.lineTo(start);
    }
    out.closeSubpath();
    return out;
}

Path oriented(const Path& path, bool positive) { return (orientation(path) >= 0) == positive ? path : reversed(path); }

// The liquid neck between two circles closer than `spacing`: two curves that leave
// each circle at a spread that widens as the circles come together, so the glass of
// the two shapes runs into one.
std::optional<Path> bridge(Point c1, double r1, Point c2, double r2, double spacing) {
    const double d = std::hypot(c2.x - c1.x, c2.y - c1.y);
    if (r1 <= 0 || r2 <= 0 || d <= std::abs(r1 - r2)) return std::nullopt;
    const double gap = d - r1 - r2;
    if (gap >= spacing) return std::nullopt;
    const double v = 0.5 * std::clamp(1 - gap / spacing, 0.0, 1.0);
    double u1 = 0, u2 = 0;
    if (d < r1 + r2) {
        u1 = std::acos(std::clamp((r1 * r1 + d * d - r2 * r2) / (2 * r1 * d), -1.0, 1.0));
        u2 = std::acos(std::clamp((r2 * r2 + d * d - r1 * r1) / (2 * r2 * d), -1.0, 1.0));
    }
    const double between = std::atan2(c2.y - c1.y, c2.x - c1.x);
    const double maxSpread = std::acos(std::clamp((r1 - r2) / d, -1.0, 1.0));
    const double pi = std::numbers::pi;
    const double a1 = between + u1 + (maxSpread - u1) * v;
    const double a2 = between - u1 - (maxSpread - u1) * v;
    const double a3 = between + pi - u2 - (pi - u2 - maxSpread) * v;
    const double a4 = between - pi + u2 + (pi - u2 - maxSpread) * v;
    auto at = [](Point c, double a, double r) { return Point{c.x + r * std::cos(a), c.y + r * std::sin(a)}; };
    const Point p1 = at(c1, a1, r1), p2 = at(c1, a2, r1), p3 = at(c2, a3, r2), p4 = at(c2, a4, r2);
    const double handle =
        std::min(v * 2.4, std::hypot(p3.x - p1.x, p3.y - p1.y) / (r1 + r2)) * std::min(1.0, d * 2 / (r1 + r2));
    const double half = pi / 2;
    const Point h1 = at(p1, a1 - half, r1 * handle), h2 = at(p2, a2 + half, r1 * handle);
    const Point h3 = at(p3, a3 + half, r2 * handle), h4 = at(p4, a4 - half, r2 * handle);
    Path p;
    p.moveTo(p1);
    p.curveTo(p3, h1, h3);
    p.lineTo(p4);
    p.curveTo(p2, h4, h2);
    p.closeSubpath();
    return p;
}

}  // namespace sivo
