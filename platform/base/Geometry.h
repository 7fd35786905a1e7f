#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

// Points, sizes and rectangles in points. Screen coordinates grow upward (y-up, the
// origin at the lower-left corner of the main screen); inside a view tree they grow
// downward from the top-left corner, as the view kit lays out.
namespace sivo {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Vector {
    double dx = 0;
    double dy = 0;
    bool operator==(const Vector&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct EdgeInsets {
    double top = 0;
    double leading = 0;
    double bottom = 0;
    double trailing = 0;
    static EdgeInsets all(double v) { return {v, v, v, v}; }
    static EdgeInsets symmetric(double horizontal, double vertical) {
        return {vertical, horizontal, vertical, horizontal};
    }
    bool operator==(const EdgeInsets&) const = default;
};

// A point in a rectangle's unit space: (0, 0) top-left, (1, 1) bottom-right.
struct UnitPoint {
    double x = 0.5;
    double y = 0.5;
    static constexpr UnitPoint center() { return {0.5, 0.5}; }
    static constexpr UnitPoint leading() { return {0, 0.5}; }
    static constexpr UnitPoint trailing() { return {1, 0.5}; }
    static constexpr UnitPoint top() { return {0.5, 0}; }
    static constexpr UnitPoint bottom() { return {0.5, 1}; }
    static constexpr UnitPoint topLeading() { return {0, 0}; }
    bool operator==(const UnitPoint&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(Point o, Size s) : origin(o), size(s) {}
    Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}

    // The null rectangle: the neutral start of a union.
    static Rect null() {
        const double inf = std::numeric_limits<double>::infinity();
        return Rect(inf, inf, 0, 0);
    }
    bool isNull() const { return std::isinf(origin.x) || std::isinf(origin.y); }

    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    double width() const { return size.width; }
    double height() const { return size.height; }

    Rect unite(const Rect& other) const {
        if (isNull()) return other;
        if (other.isNull()) return *this;
        const double x0 = std::min(minX(), other.minX());
        const double y0 = std::min(minY(), other.minY());
        const double x1 = std::max(maxX(), other.maxX());
        const double y1 = std::max(maxY(), other.maxY());
        return Rect(x0, y0, x1 - x0, y1 - y0);
    }

    // Whether the two rectangles share any point; a rectangle of zero width or height
    // counts as a line (a caret of zero width on a screen intersects that screen).
    bool intersects(const Rect& other) const {
        if (isNull() || other.isNull()) return false;
        return overlaps(minX(), maxX(), other.minX(), other.maxX()) &&
               overlaps(minY(), maxY(), other.minY(), other.maxY());
    }

    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }

    Rect offsetBy(double dx, double dy) const { return Rect(origin.x + dx, origin.y + dy, size.width, size.height); }
    Rect insetBy(double dx, double dy) const {
        return Rect(origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy);
    }

    bool operator==(const Rect& o) const { return origin == o.origin && size == o.size; }

private:
    static bool overlaps(double a0, double a1, double b0, double b1) {
        if (a0 == a1) return b0 <= a0 && (a0 < b1 || b0 == b1);
        if (b0 == b1) return a0 <= b0 && b0 < a1;
        return std::max(a0, b0) < std::min(a1, b1);
    }
};

// A 2-D affine transform: x' = a x + c y + tx, y' = b x + d y + ty.
struct Transform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static Transform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static Transform scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    // A turn by `radians` about the origin (clockwise on screen, where y grows down).
    static Transform rotation(double radians) {
        const double c = std::cos(radians), s = std::sin(radians);
        return {c, s, -s, c, 0, 0};
    }
    // The same turn about `center`.
    static Transform rotation(double radians, Point center) {
        return translation(center.x, center.y).concat(rotation(radians)).concat(translation(-center.x, -center.y));
    }

    // This transform applied after `first`.
    Transform concat(const Transform& first) const {
        return {a * first.a + c * first.b, b * first.a + d * first.b,        a * first.c + c * first.d,
                b * first.c + d * first.d, a * first.tx + c * first.ty + tx, b * first.tx + d * first.ty + ty};
    }
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    Rect apply(const Rect& r) const {
        const Point p[4] = {apply(r.origin), apply(Point{r.maxX(), r.minY()}), apply(Point{r.minX(), r.maxY()}),
                            apply(Point{r.maxX(), r.maxY()})};
        double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
        for (const auto& q : p) {
            x0 = std::min(x0, q.x);
            x1 = std::max(x1, q.x);
            y0 = std::min(y0, q.y);
            y1 = std::max(y1, q.y);
        }
        return Rect(x0, y0, x1 - x0, y1 - y0);
    }
    bool invertible() const { return a * d - b * c != 0; }
    Transform inverted() const {
        const double det = a * d - b * c;
        return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
    }
};

}  // namespace sivo
