#pragma once

#include <cairo.h>

namespace sivo::cairo_detail {

// An opaque tile repeated under `cr`'s clip (pattern space from user space by
// `patternMatrix`, a tile pixel per device pixel) and joined to an opaque target
// with the overlay blend at `opacity`. Pixman's general path does that a pixel at a
// time through several fetches: here its own results, tabulated once per opacity,
// are looked up instead, or its integer steps taken many channels at once where
// they give every one of those results, so the pixels are the same. Answers false, drawing
// nothing, where that does not hold (a clip that is not whole-pixel boxes, a
// transformed tile, a target or tile that is not opaque).
bool overlayTiled(cairo_t* cr, cairo_surface_t* tile, const cairo_matrix_t& patternMatrix, double opacity);

}  // namespace sivo::cairo_detail
