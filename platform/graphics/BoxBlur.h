#pragma once

typedef struct _cairo_surface cairo_surface_t;

namespace sivo {

namespace cairo_detail {
// Blurs an image surface (ARGB32 or A8) in place with three box passes per axis,
// close to a Gaussian of standard deviation `radius` / 2 pixels.
void blurSurface(cairo_surface_t* surface, double radius);
// The same blur, done at a lower resolution when the radius is wide enough
// (ARGB32 only): much cheaper, and alike to the eye.
void blurSurfaceCoarse(cairo_surface_t* surface, double radius);
}  // namespace cairo_detail

}  // namespace sivo
