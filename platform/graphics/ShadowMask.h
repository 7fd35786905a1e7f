#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/base/Geometry.h"
#include "platform/graphics/Path.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace sivo {

class DrawingCache;

namespace cairo_detail {

// A shadow's blurred shape as an A8 mask at device resolution, laid down at a whole
// device pixel. A moving shadow lands at a new place within the pixel every frame;
// its mask is kept by the shape (relative to its own corner), the blur and that
// place cut to a fraction of a pixel fine enough that the shadow moves by about a
// level of 255 at most (a quarter or half pixel for the window's soft shadows), so a card
// sliding across the screen blurs each of its few places once.
class ShadowMask {
public:
    // `path` under `cr`'s matrix, moved by `offset` and blurred by `radius` (both in
    // user units); `alpha`, the colour's, sets how fine a place must be.
    ShadowMask(cairo_t* cr, const Path& path, double radius, Vector offset, double alpha);
    // The device pixels the mask covers; none for an empty shape or a huge one.
    int x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
    // The mask (a new reference), kept from a shadow like this one or made and kept.
    cairo_surface_t* surface() const;

private:
    cairo_surface_t* make() const;
    // The shape in the mask's device pixels.
    std::vector<Path::Element> shape_;
    int factor_ = 1;
    double blur_ = 0;
    std::string key_;  // empty: made at its exact place and not kept
};

// The kept masks, least recently used out past their budget.
DrawingCache& shadowMasks();
// Every mask made anew at its exact place and not kept (the drawing the kept ones
// stand in for), or back to kept ones.
void setShadowMasksExact(bool exact);
// Off, a mask's straight middle is blurred like the rest instead of copied (the
// same bytes; tests compare).
void setShadowMaskMiddlesCopied(bool copied);
// How many masks the process has made (kept or not).
std::size_t shadowMasksMade();

}  // namespace cairo_detail

}  // namespace sivo
