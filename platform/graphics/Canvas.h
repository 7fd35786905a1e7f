#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Color.h"
#include "platform/base/Geometry.h"
#include "platform/graphics/BlendMode.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Path.h"
#include "platform/graphics/TextLayout.h"

namespace sivo {

class RichTextLayout;

enum class FillRule { nonZero, evenOdd };

struct GradientStop {
    double location = 0;  // 0…1 along the gradient
    Color color;
    bool operator==(const GradientStop&) const = default;
};

// A colour ramp to fill or stroke with: linear along an axis, radial between two
// circles around one centre, or conic round a centre (location 0 at `angle` radians
// from the x axis, growing clockwise on screen). Colours between stops mix in sRGB
// as stored (not linearised); outside the stops the end colours continue.
struct Gradient {
    enum class Kind { linear, radial, conic };
    Kind kind = Kind::linear;
    std::vector<GradientStop> stops;
    Point start{}, end{};  // linear
    Point center{};        // radial, conic
    double startRadius = 0, endRadius = 0;
    double angle = 0;
    // Multiplies every stop's opacity (the opacity a shape is filled at).
    double opacity = 1;

    static Gradient linear(std::vector<GradientStop> stops, Point start, Point end);
    static Gradient radial(std::vector<GradientStop> stops, Point center, double startRadius, double endRadius);
    static Gradient conic(std::vector<GradientStop> stops, Point center, double angle);
    // Stops spread evenly from 0 to 1.
    static std::vector<GradientStop> evenStops(const std::vector<Color>& colors);
    Gradient withOpacity(double factor) const;
    // The colour at `location`, the gradient's opacity applied.
    Rgba colorAt(double location, Appearance appearance) const;
};

// How a layer joins what lies under it: at an opacity, with a blend mode, after
// its own content has been blurred by a radius (points). Soft content may be drawn
// at a lower resolution (at most `resolution` pixels per point; 0 keeps the
// canvas's own) and stretched back, at a fraction of the cost.
struct LayerStyle {
    double opacity = 1;
    BlendMode blend = BlendMode::normal;
    double blurRadius = 0;
    double resolution = 0;
    // A linear gradient (points in the coordinates current at beginLayer) whose
    // opacity masks the layer: where its colour is clear, the layer does not show.
    std::optional<Gradient> mask{};
    // A layer drawn at a lower resolution is stretched back with nearest sampling:
    // for content whose fine detail is a pixel per point (a grain texture) over
    // smooth colour, which then lands as drawn at full resolution.
    bool nearest = false;
};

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
    // Turns by `radians` about the origin, clockwise on screen.
    void rotate(double radians) { concat(Transform::rotation(radians)); }
    virtual void clip(const Path& path) = 0;

    // Everything drawn until endLayer() is composited once, in the layer's style.
    void beginLayer(double opacity) { beginLayer(LayerStyle{opacity, BlendMode::normal, 0, 0}); }
    virtual void beginLayer(const LayerStyle& style) = 0;
    virtual void endLayer() = 0;

    virtual void fill(const Path& path, const Color& color, FillRule rule) = 0;
    void fill(const Path& path, const Color& color) { fill(path, color, FillRule::nonZero); }
    virtual void fill(const Path& path, const Gradient& gradient, FillRule rule) = 0;
    void fill(const Path& path, const Gradient& gradient) { fill(path, gradient, FillRule::nonZero); }
    virtual void stroke(const Path& path, const Color& color, double lineWidth) = 0;
    virtual void stroke(const Path& path, const Gradient& gradient, double lineWidth) = 0;
    // Round dots of one radius (a dot matrix's lit cells), as one path of their
    // circles filled; a pixel canvas lays them without making the path.
    virtual void fillDots(const std::vector<Point>& centres, double radius, const Color& color) {
        if (centres.empty()) return;
        Path dots;
        for (const Point& c : centres)
            dots.append(Path::ellipse(Rect(c.x - radius, c.y - radius, 2 * radius, 2 * radius)));
        fill(dots, color);
    }
    // Draws one line of text with its top-left corner at `topLeft`.
    virtual void drawText(const TextLayout& layout, Point topLeft, const Color& color) = 0;
    // Draws rich text, each run in its own colour, its top-left corner at `topLeft`.
    virtual void drawRichText(const RichTextLayout& layout, Point topLeft) = 0;
    // A soft shadow of the shape, blurred by `radius`, moved by `offset`.
    virtual void drawShadow(const Path& path, const Color& color, double radius, Vector offset) = 0;
    // The same shadow showing only inside `within` (a glass's shadow cast on its own
    // inside): as drawn under a clip to `within`.
    virtual void drawShadowWithin(const Path& within, const Path& path, const Color& color, double radius,
                                  Vector offset) {
        save();
        clip(within);
        drawShadow(path, color, radius, offset);
        restore();
    }
    // Blurs what is already drawn under the shape (the glass's frosted backdrop).
    virtual void blurBackdrop(const Path& path, double radius) = 0;
    // The frosted backdrop with each of `tints` filled over it inside the shape, in
    // order; a pixel canvas tints the blur before laying it down, one pass for all.
    virtual void tintedBackdrop(const Path& path, double radius, const std::vector<Color>& tints) {
        blurBackdrop(path, radius);
        for (const Color& tint : tints) fill(path, tint);
    }
    // The image scaled into `rect`.
    virtual void drawImage(const Image& image, const Rect& rect) = 0;
    // The image repeated at its own size over `rect`, the first tile at the rect's
    // top-left corner (not stretched), joined to what lies under it at `opacity`
    // with `blend` in one pass (a texture over a whole window needs no layer).
    virtual void drawTiledImage(const Image& image, const Rect& rect, double opacity, BlendMode blend) = 0;
    void drawTiledImage(const Image& image, const Rect& rect) { drawTiledImage(image, rect, 1, BlendMode::normal); }
    // The image scaled into `rect`, joined to what lies under it at `opacity` with
    // `blend`: what a layer holding only the image does, which a pixel canvas does
    // in one pass.
    virtual void blendImage(const Image& image, const Rect& rect, double opacity, BlendMode blend) {
        save();
        clip(Path::rect(rect));
        beginLayer(LayerStyle{opacity, blend, 0, 0});
        drawImage(image, rect);
        endLayer();
        restore();
    }

    // Whether drawCached keeps images: a pixel canvas does; a display list records
    // every drawing as it is, so a caller may give it exact values rather than ones
    // rounded to make cache keys repeat.
    virtual bool cachesDrawings() const { return false; }
    // Device pixels per point before any transform (a pixel canvas's scale; 1 where
    // there are no pixels): what images kept for this canvas are best made at.
    virtual double pixelScale() const { return 1; }
    // Draws what `draw` paints within `bounds` (nothing outside them shows). A pixel
    // canvas keeps it as an image per `key`, pixel scale, appearance and the bounds'
    // place within a pixel, and from then on lays that image down instead of
    // drawing; `key` must name everything the drawing depends on besides its place.
    // The drawing sees a clear backdrop: blend modes inside it act on its own
    // pixels only. Elsewhere it is simply drawn.
    virtual void drawCached(const std::string& key, const Rect& bounds, const std::function<void(Canvas&)>& draw) {
        (void)key, (void)bounds;
        draw(*this);
    }
    // As drawCached, for pixel art that moves (a sprite sweeping across): a pixel
    // canvas draws it from the whole device pixel at or before where `bounds` starts,
    // up to a pixel up and left of its place and within the pixels it covers, so one
    // kept image serves it wherever it stands. Elsewhere as drawCached.
    virtual void drawCachedOnPixel(const std::string& key, const Rect& bounds,
                                   const std::function<void(Canvas&)>& draw) {
        drawCached(key, bounds, draw);
    }
    // Whether drawCached with these would lay down a kept image now (rather than draw).
    virtual bool holdsCached(const std::string& key, const Rect& bounds) const {
        (void)key, (void)bounds;
        return false;
    }
    // As drawCached, for a drawing that reads what lies under it (a frosted
    // backdrop): its kept image, made over a clear backdrop, is laid down only while
    // every pixel under `under` is still clear; elsewhere it is drawn afresh.
    virtual void drawCachedOverClear(const std::string& key, const Rect& bounds, const Rect& under,
                                     const std::function<void(Canvas&)>& draw) {
        if (clearUnder(under))
            drawCached(key, bounds, draw);
        else
            draw(*this);
    }
    // Whether every pixel under `rect` (current coordinates) is still clear; false
    // wherever that cannot be told.
    virtual bool clearUnder(const Rect& rect) const {
        (void)rect;
        return false;
    }
    // A box (current coordinates) outside which the clip shows nothing, where the
    // canvas can tell: drawings wholly outside it may be left out.
    virtual std::optional<Rect> visibleBounds() const { return std::nullopt; }
    // Clips to at least `rect` (current coordinates), for bounding what is drawn
    // wholly inside it: a canvas may clip to the whole pixels around it instead, a
    // cheaper clip where the rectangle lies turned or between pixels.
    virtual void clipAround(const Rect& rect) { clip(Path::rect(rect)); }
};

}  // namespace sivo
