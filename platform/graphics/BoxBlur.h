#pragma once

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace sivo {

namespace cairo_detail {
// How many whole device pixels a point spans under `cr`'s matrix: a shadow or
// frosted backdrop drawn at 2× is blurred at 1× and stretched back, as soft as the
// 1× one for a quarter of the work.
int wholeScale(cairo_t* cr);
// Blurs an image surface (ARGB32 or A8) in place with three box passes per axis,
// close to a Gaussian of standard deviation `radius` / 2 pixels.
void blurSurface(cairo_surface_t* surface, double radius);
// The half-width of each box pass blurSurface makes for `radius` (0 for none): two
// radii of one box blur alike.
int blurBox(double radius);
// The same blur, done at a lower resolution when the radius is wide enough
// (ARGB32 only): much cheaper, and alike to the eye.
void blurSurfaceCoarse(cairo_surface_t* surface, double radius);
// The `width` × `height` pixels of an ARGB32 `surface` from (`x`, `y`) taken down
// `f` times (1, 2 or 4), each block of f × f averaged (a block cut by the edge
// takes transparent pixels for the rest). A new surface.
cairo_surface_t* shrunkSurface(cairo_surface_t* surface, int x, int y, int width, int height, int f);
// An ARGB32 `surface` stretched `f` times with bilinear sampling, to be laid down
// unscaled: a scaled surface under a mask or a clip takes pixman's slow generic
// road, a plain scaled copy its fast one. The source's corner lands `shiftX`,
// `shiftY` (0 to 1) pixels into the result, which is one pixel wider and taller
// than the stretch for it; samples outside the source count as 0, or as the
// nearest edge pixel with `pad`. A new surface.
cairo_surface_t* stretchedSurface(cairo_surface_t* surface, int f, double shiftX, double shiftY, bool pad);
// The `width` × `height` pixels from (`x`, `y`) of stretchedSurface(`surface`, `f`,
// 0, 0, true), the same samples, without stretching the rest. A new surface.
cairo_surface_t* stretchedWindow(cairo_surface_t* surface, int f, int x, int y, int width, int height);
// An A8 `mask` stretched `f` times with bilinear sampling into `width` × `height`
// pixels, the source's corner on the result's; samples outside the source count
// as 0. As pixman samples a scaled mask, without its slow generic road. A new surface.
cairo_surface_t* stretchedMask(cairo_surface_t* mask, int f, int width, int height);
}  // namespace cairo_detail

}  // namespace sivo
