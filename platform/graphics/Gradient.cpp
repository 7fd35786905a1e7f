#include <algorithm>

#include "platform/graphics/Canvas.h"

namespace sivo {

Gradient Gradient::linear(std::vector<GradientStop> stops, Point start, Point end) {
    Gradient g;
    g.kind = Kind::linear;
    g.stops = std::move(stops);
    g.start = start;
    g.end = end;
    return g;
}

Gradient Gradient::radial(std::vector<GradientStop> stops, Point center, double startRadius, double endRadius) {
    Gradient g;
    g.kind = Kind::radial;
    g.stops = std::move(stops);
    g.center = center;
    g.startRadius = startRadius;
    g.endRadius = endRadius;
    return g;
}

Gradient Gradient::conic(std::vector<GradientStop> stops, Point center, double angle) {
    Gradient g;
    g.kind = Kind::conic;
    g.stops = std::move(stops);
    g.center = center;
    g.angle = angle;
    return g;
}

std::vector<GradientStop> Gradient::evenStops(const std::vector<Color>& colors) {
    std::vector<GradientStop> stops;
    const std::size_t n = colors.size();
    for (std::size_t i = 0; i < n; ++i)
        stops.push_back({n == 1 ? 0.0 : static_cast<double>(i) / static_cast<double>(n - 1), colors[i]});
    return stops;
}

Gradient Gradient::withOpacity(double factor) const {
    Gradient g = *this;
    g.opacity *= factor;
    return g;
}

Rgba Gradient::colorAt(double location, Appearance appearance) const {
    if (stops.empty()) return {};
    auto resolved = [&](std::size_t i) {
        Rgba c = stops[i].color.resolve(appearance);
        c.a = std::clamp(c.a * opacity, 0.0, 1.0);
        return c;
    };
    if (location <= stops.front().location) return resolved(0);
    for (std::size_t i = 1; i < stops.size(); ++i) {
        if (location > stops[i].location) continue;
        const double span = stops[i].location - stops[i - 1].location;
        const double t = span > 0 ? (location - stops[i - 1].location) / span : 1;
        const Rgba a = resolved(i - 1), b = resolved(i);
        return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
    }
    return resolved(stops.size() - 1);
}

}  // namespace sivo
