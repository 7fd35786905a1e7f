#pragma once

#include "platform/base/Color.h"
#include "platform/base/Geometry.h"
#include "platform/graphics/Path.h"
#include "platform/graphics/TextLayout.h"

namespace sivo {

enum class FillRule { nonZero, evenOdd };

// Where views draw. Coordinates grow downward from the top-left corner. Colours are
// resolved against the canvas's appearance. Two back-ends: CairoCanvas draws pixels
// (PNG files people look at), RecordingCanvas keeps a display list tests read.
class Canvas {
public:
    virtual ~Canvas() = default;

    virtual Appearance appearance() const = 0;

    virtual void save() = 0;
    virtual void restore() = 0;
    // Applies `t` before the current transform (like translating the context).
    virtual void concat(const Transform& t) = 0;
    void translate(double dx, double dy) { concat(Transform::translation(dx, dy)); }
    void scale(double sx, double sy) { concat(Transform::scaling(sx, sy)); }
    virtual void clip(const Path& path) = 0;

    // Everything drawn until endLayer() is composited once at `opacity`.
    virtual void beginLayer(double opacity) = 0;
    virtual void endLayer() = 0;

    virtual void fill(const Path& path, const Color& color, FillRule rule) = 0;
    void fill(const Path& path, const Color& color) { fill(path, color, FillRule::nonZero); }
    virtual void stroke(const Path& path, const Color& color, double lineWidth) = 0;
    // Draws one line of text with its top-left corner at `topLeft`.
    virtual void drawText(const TextLayout& layout, Point topLeft, const Color& color) = 0;
    // A soft shadow of the shape, blurred by `radius`, moved by `offset`.
    virtual void drawShadow(const Path& path, const Color& color, double radius, Vector offset) = 0;
    // Blurs what is already drawn under the shape (the glass's frosted backdrop).
    virtual void blurBackdrop(const Path& path, double radius) = 0;
};

}  // namespace sivo
