#pragma once

#include <optional>
#include <vector>

#include "platform/base/Geometry.h"

namespace sivo {

// A vector outline made of moves, lines, cubic curves and closes.
class Path {
public:
    enum class Op { move, line, curve, close };
    struct Element {
        Op op = Op::move;
        Point p;   // end point (move, line, curve)
        Point c1;  // control points (curve)
        Point c2;
        bool operator==(const Element&) const = default;
    };

    void moveTo(Point p);
    void lineTo(Point p);
    void curveTo(Point end, Point control1, Point control2);
    void closeSubpath();
    // Appends every element of `other`.
    void append(const Path& other);

    const std::vector<Element>& elements() const { return elements_; }
    bool isEmpty() const { return elements_.empty(); }
    // The current point, when the path has one.
    std::optional<Point> currentPoint() const;

    // Smallest rectangle holding the outline (curve extremes, not control points);
    // the null rectangle for an empty path.
    Rect bounds() const;
    Path transformed(const Transform& t) const;
    // Non-zero winding test, curves flattened.
    bool contains(Point p) const;

    static Path rect(const Rect& r);
    // Corner radius limited to half the shorter side.
    static Path roundedRect(const Rect& r, double radius);
    static Path capsule(const Rect& r);
    static Path ellipse(const Rect& r);
    // How far along a quarter circle's tangents ellipse() puts its control points,
    // as a share of the radius.
    static constexpr double kKappa = 0.5522847498307936;

    bool operator==(const Path&) const = default;

private:
    std::vector<Element> elements_;
    Point subpathStart_;
};

}  // namespace sivo
