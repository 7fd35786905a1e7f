#include "testing/graphics/CanvasDifference.h"

#include <algorithm>
#include <cmath>

namespace sivo::testing {

double largestDifference(const CairoCanvas& a, const CairoCanvas& b) {
    double largest = 0;
    for (int y = 0; y < a.pixelHeight(); ++y)
        for (int x = 0; x < a.pixelWidth(); ++x) {
            const Rgba p = a.pixel(x, y), q = b.pixel(x, y);
            largest = std::max({largest, std::abs(p.r * p.a - q.r * q.a), std::abs(p.g * p.a - q.g * q.a),
                                std::abs(p.b * p.a - q.b * q.a), std::abs(p.a - q.a)});
        }
    return largest;
}

}  // namespace sivo::testing
