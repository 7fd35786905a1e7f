#pragma once

#include <cstddef>

typedef struct _cairo_surface cairo_surface_t;

namespace sivo::cairo_detail {

// A cleared ARGB32 image surface of w x h pixels over memory kept for the process:
// the memory goes back to the pool when the surface is destroyed, and a later
// surface of that size or smaller writes to pages already mapped. For the short
// lived groups of layers, drawn again every frame.
cairo_surface_t* scratchSurface(int w, int h);

// The bytes the pool holds while no surface uses them.
std::size_t scratchPoolBytes();

}  // namespace sivo::cairo_detail
