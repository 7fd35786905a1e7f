#pragma once

#include "platform/graphics/CairoCanvas.h"

namespace sivo::testing {

// The largest difference of a premultiplied channel between two canvases of one
// size, 0-1.
double largestDifference(const CairoCanvas& a, const CairoCanvas& b);

}  // namespace sivo::testing
