#include "platform/graphics/Path.h"

#include <algorithm>
#include <cmath>

namespace sivo {

namespace {

double cubic(double p0, double p1, double p2, double p3, double t) {
    const double u = 1 - t;
    return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
}

// Parameters in (0, 1) where one coordinate of a cubic has a turning point.
void cubicExtrema(double p0, double p1, double p2, double p3, std::vector<double>& out) {
    const double a = -p0 + 3 * p1 - 3 * p2 + p3;
    const double b = 2 * (p0 - 2 * p1 + p2);
    const double c = p1 - p0;
    auto keep = [&](double t) {
        if (t > 0 && t < 1) out.push_back(t);
    };
    if (std::abs(a) < 1e-12) {
        if (std::abs(b) > 1e-12) keep(-c / b);
        return;
    }
    const double disc = b * b - 4 * a * c;
    if (disc < 0) return;
    const double s = std::sqrt(disc);
    keep((-b + s) / (2 * a));
    keep((-b - s) / (2 * a));
}

}  // namespace

void Path::moveTo(Point p) {
    elements_.push_back({Op::move, p, {}, {}});
    subpathStart_ = p;
}

void Path::lineTo(Point p) {
    if (elements_.empty()) moveTo(p);
    elements_.push_back({Op::line, p, {}, {}});
}

void Path::curveTo(Point end, Point control1, Point control2) {
    if (elements_.empty()) moveTo(control1);
    elements_.push_back({Op::curve, end, control1, control2});
}

void Path::closeSubpath() {
    if (elements_.empty() || elements_.back().op == Op::close) return;
    elements_.push_back({Op::close, subpathStart_, {}, {}});
}

void Path::append(const Path& other) {
    for (const auto& e : other.elements_) {
        elements_.push_back(e);
        if (e.op == Op::move) subpathStart_ = e.p;
    }
}

std::optional<Point> Path::currentPoint() const {
    if (elements_.empty()) return std::nullopt;
    return elements_.back().p;  // a close leaves the subpath's start as the current point
}

Rect Path::bounds() const {
    if (elements_.empty()) return Rect::null();
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    auto add = [&](Point p) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    };
    Point last{};
    for (const auto& e : elements_) {
        switch (e.op) {
            case Op::move:
            case Op::line: add(e.p); break;
            case Op::curve: {
                add(e.p);
                std::vector<double> ts;
                cubicExtrema(last.x, e.c1.x, e.c2.x, e.p.x, ts);
                cubicExtrema(last.y, e.c1.y, e.c2.y, e.p.y, ts);
                for (double t : ts)
                    add({cubic(last.x, e.c1.x, e.c2.x, e.p.x, t), cubic(last.y, e.c1.y, e.c2.y, e.p.y, t)});
                break;
            }
            case Op::close: break;
        }
        last = e.p;
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

Path Path::transformed(const Transform& t) const {
    Path out;
    for (auto e : elements_) {
        e.p = t.apply(e.p);
        e.c1 = t.apply(e.c1);
        e.c2 = t.apply(e.c2);
        out.elements_.push_back(e);
    }
    out.subpathStart_ = t.apply(subpathStart_);
    return out;
}

bool Path::contains(Point p) const {
    int winding = 0;
    auto edge = [&](Point a, Point b) {
        if (a.y <= p.y) {
            if (b.y > p.y && (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) > 0) ++winding;
        } else if (b.y <= p.y && (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) < 0) {
            --winding;
        }
    };
    Point last{}, start{};
    bool open = false;
    for (const auto& e : elements_) {
        switch (e.op) {
            case Op::move:
                if (open) edge(last, start);
                start = last = e.p;
                open = true;
                break;
            case Op::line:
                edge(last, e.p);
                last = e.p;
                break;
            case Op::curve: {
                Point prev = last;
                for (int i = 1; i <= 16; ++i) {
                    const double t = i / 16.0;
                    Point q{cubic(last.x, e.c1.x, e.c2.x, e.p.x, t), cubic(last.y, e.c1.y, e.c2.y, e.p.y, t)};
                    edge(prev, q);
                    prev = q;
                }
                last = e.p;
                break;
            }
            case Op::close:
                edge(last, start);
                last = start;
                open = false;
                break;
        }
    }
    if (open) edge(last, start);
    return winding != 0;
}

Path Path::rect(const Rect& r) {
    Path p;
    p.moveTo(r.origin);
    p.lineTo({r.maxX(), r.minY()});
    p.lineTo({r.maxX(), r.maxY()});
    p.lineTo({r.minX(), r.maxY()});
    p.closeSubpath();
    return p;
}

Path Path::roundedRect(const Rect& r, double radius) {
    const double rad = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
    if (rad <= 0) return rect(r);
    const double k = rad * kKappa;
    const double x0 = r.minX(), x1 = r.maxX(), y0 = r.minY(), y1 = r.maxY();
    Path p;
    p.moveTo({x0 + rad, y0});
    p.lineTo({x1 - rad, y0});
    p.curveTo({x1, y0 + rad}, {x1 - rad + k, y0}, {x1, y0 + rad - k});
    p.lineTo({x1, y1 - rad});
    p.curveTo({x1 - rad, y1}, {x1, y1 - rad + k}, {x1 - rad + k, y1});
    p.lineTo({x0 + rad, y1});
    p.curveTo({x0, y1 - rad}, {x0 + rad - k, y1}, {x0, y1 - rad + k});
    p.lineTo({x0, y0 + rad});
    p.curveTo({x0 + rad, y0}, {x0, y0 + rad - k}, {x0 + rad - k, y0});
    p.closeSubpath();
    return p;
}

Path Path::capsule(const Rect& r) { return roundedRect(r, std::min(r.width(), r.height()) / 2); }

Path Path::ellipse(const Rect& r) {
    const double rx = r.width() / 2, ry = r.height() / 2, cx = r.midX(), cy = r.midY();
    const double kx = rx * kKappa, ky = ry * kKappa;
    Path p;
    p.moveTo({cx + rx, cy});
    p.curveTo({cx, cy + ry}, {cx + rx, cy + ky}, {cx + kx, cy + ry});
    p.curveTo({cx - rx, cy}, {cx - kx, cy + ry}, {cx - rx, cy + ky});
    p.curveTo({cx, cy - ry}, {cx - rx, cy - ky}, {cx - kx, cy - ry});
    p.curveTo({cx + rx, cy}, {cx + kx, cy - ry}, {cx + rx, cy - ky});
    p.closeSubpath();
    return p;
}

}  // namespace sivo
