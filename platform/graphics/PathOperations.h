#pragma once

#include <optional>

#include "platform/base/Geometry.h"
#include "platform/graphics/Path.h"

namespace sivo {

// Twice the signed area of a path's outline, taken through its points (enough to
// tell which way a convex outline runs).
double orientation(const Path& path);

// The same closed outline run the other way.
Path reversed(const Path& path);

// The outline run the positive (or negative) way, reversed if it runs the other.
Path oriented(const Path& path, bool positive);

// The liquid neck between two circles closer than `spacing`: two curves that leave
// each circle at a spread that widens as the circles come together, so the glass of
// the two shapes runs into one.
std::optional<Path> bridge(Point c1, double r1, Point c2, double r2, double spacing);

}  // namespace sivo
