#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Geometry.h"
#include "platform/base/Result.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/DrawingCache.h"

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;
typedef struct _cairo_pattern cairo_pattern_t;

namespace sivo {

// Draws into a Cairo image surface (premultiplied ARGB) at a pixel scale, with blur
// and shadows of our own on the image's pixels.
class CairoCanvas final : public Canvas {
public:
    CairoCanvas(Size size, double pixelScale, Appearance appearance);
    // Draws into `target` (an ARGB32 image surface, e.g. one a window's server shares
    // with the process), cleared first; the canvas holds a reference to it.
    CairoCanvas(cairo_surface_t* target, double pixelScale, Appearance appearance);
    ~CairoCanvas() override;
    CairoCanvas(const CairoCanvas&) = delete;
    CairoCanvas& operator=(const CairoCanvas&) = delete;

    Appearance appearance() const override { return appearance_; }
    void save() override;
    void restore() override;
    void concat(const Transform& t) override;
    void clip(const Path& path) override;
    void beginLayer(const LayerStyle& style) override;
    using Canvas::beginLayer;
    void endLayer() override;
    void fill(const Path& path, const Color& color, FillRule rule) override;
    void fillDots(const std::vector<Point>& centres, double radius, const Color& color) override;
    void fill(const Path& path, const Gradient& gradient, FillRule rule) override;
    using Canvas::fill;
    void stroke(const Path& path, const Color& color, double lineWidth) override;
    void stroke(const Path& path, const Gradient& gradient, double lineWidth) override;
    void drawText(const TextLayout& layout, Point topLeft, const Color& color) override;
    void drawRichText(const RichTextLayout& layout, Point topLeft) override;
    void drawShadow(const Path& path, const Color& color, double radius, Vector offset) override;
    void drawShadowWithin(const Path& within, const Path& path, const Color& color, double radius,
                          Vector offset) override;
    void blurBackdrop(const Path& path, double radius) override;
    void tintedBackdrop(const Path& path, double radius, const std::vector<Color>& tints) override;
    void drawImage(const Image& image, const Rect& rect) override;
    void drawTiledImage(const Image& image, const Rect& rect, double opacity, BlendMode blend) override;
    using Canvas::drawTiledImage;
    void blendImage(const Image& image, const Rect& rect, double opacity, BlendMode blend) override;
    bool cachesDrawings() const override { return true; }
    double pixelScale() const override { return scale_; }
    void drawCached(const std::string& key, const Rect& bounds, const std::function<void(Canvas&)>& draw) override;
    void drawCachedOnPixel(const std::string& key, const Rect& bounds,
                           const std::function<void(Canvas&)>& draw) override;
    // How far (current units) drawCachedOnPixel moves a drawing of `bounds` to start
    // on a whole device pixel; none where it draws it where it stands.
    std::optional<Vector> pixelSnap(const Rect& bounds) const;
    bool holdsCached(const std::string& key, const Rect& bounds) const override;
    bool clearUnder(const Rect& rect) const override;
    std::optional<Rect> visibleBounds() const override;
    void clipAround(const Rect& rect) override;
    // Makes ahead the drawing drawCached would keep here for `key` at `bounds`, at
    // most `rows` device rows a call (a large one made in short steps, each drawing
    // its rows as a window drawing part of itself does); kept once its last rows are
    // drawn. True once kept, held already or not kept here at all.
    bool prepareCached(const std::string& key, const Rect& bounds, const std::function<void(Canvas&)>& draw,
                       int rows);
    // Makes the drawings drawCached would keep here that are not kept yet, several at
    // once (drawTogether), each on a canvas of its own as drawCached makes it: the
    // drawCached calls that follow find them kept. Each `draw` may run on another
    // thread and must touch nothing another one does.
    struct CachedDrawing {
        std::string key;
        Rect bounds;
        std::function<void(Canvas&)> draw;
    };
    void makeCached(const std::vector<CachedDrawing>& drawings);
    // Lays an ARGB32 image surface down with its top-left at device pixel (px, py),
    // as drawCached lays a kept drawing.
    void laySurface(cairo_surface_t* image, int px, int py);

    // Clears every pixel for a drawing made whole again over the same surface (no
    // new surface to allocate and fault in); the canvas's state must be as made.
    void clear();
    // Draws again only inside `areas` (device pixels, taken to whole pixels): clears
    // them and runs `draw` clipped to them; the pixels elsewhere stay.
    void redraw(const std::vector<Rect>& areas, const std::function<void(Canvas&)>& draw);
    // Whether a device-pixel rectangle shows through the clip at all.
    bool clipReaches(double x0, double y0, double x1, double y1) const;
    // Whether the clip lets all of the surface through (a drawing made whole).
    bool clipsNothing() const;
    // Where a point of the current user space lands, in device pixels.
    Point toDevice(Point p) const;
    // `area` grown up and to the left to start on a whole device pixel, so that a
    // kept image of it lands where drawing it would; with how far into its pixel
    // the corner stood. None where the current transform turns or mirrors.
    struct PixelStart {
        Rect area;
        double fx = 0, fy = 0;
        // Device pixels per point along x.
        double scale = 0;
    };
    std::optional<PixelStart> onWholePixel(const Rect& area) const;

    int pixelWidth() const;
    int pixelHeight() const;
    // The colour of one pixel (not premultiplied).
    Rgba pixel(int x, int y) const;
    Result<void> writePng(const std::filesystem::path& file) const;
    // A copy of the pixels drawn so far.
    Image image() const;
    // The surface itself, for a host that paints it into a window.
    cairo_surface_t* surface() const { return surface_; }

private:
    // The frosted backdrop, `tints` laid over the blur before it goes down; false
    // where they were not (the caller fills them).
    bool frost(const Path& path, double radius, const std::vector<Color>& tints);
    // Round dots of one size (two or more, none overlapping) filled through their
    // kept coverage; false where the target is not one our loops lay onto.
    bool layDots(const std::vector<Point>& centres, double radius, const Color& color);
    // A gradient filled through the shape's kept coverage by our own loop, on a
    // canvas drawn whole; false where it was not (the caller fills it).
    bool fillGradientThroughCoverage(const Path& path, const Gradient& gradient);
    // The current clip's coverage, where it is not whole-pixel boxes, kept while the
    // clip holds (every call that may change it counts on clipSerial_); null for a
    // clip too large to keep.
    struct ClipCoverage;
    const ClipCoverage* shapedClipCoverage();
    std::uint64_t clipSerial_ = 0;
    std::unique_ptr<ClipCoverage> clipCoverage_;
    // Where drawCached keeps a drawing: the full key and the device pixel it lands on
    // (its corner to a quarter pixel, or moved back to a whole one).
    struct CachedPlace {
        std::string key;
        double scale = 1, fx = 0, fy = 0;
        int px = 0, py = 0;
        // How far (device pixels) the drawing truly stands past where it is kept.
        Vector off;
    };
    std::optional<CachedPlace> cachedPlace(const std::string& key, const Rect& bounds, bool wholePixel = false) const;
    // The move (user units) that takes a drawing to the whole pixel `at` keeps it from.
    Vector snapTo(const CachedPlace& at) const;
    // Lays the drawing kept at `at`, making it first where it is not kept.
    void layCached(const CachedPlace& at, const Rect& bounds, const std::function<void(Canvas&)>& draw);
    // The canvas a drawing kept at `at` is made on, set to draw `bounds` into it.
    std::unique_ptr<CairoCanvas> keptCanvas(const CachedPlace& at, const Rect& bounds) const;
    // Draws a drawing to keep on a canvas of its own and keeps it; a reference to it.
    cairo_surface_t* makeKept(const CachedPlace& at, const Rect& bounds, const std::function<void(Canvas&)>& draw) const;
    // The drawing prepareCached is making, its rows drawn so far.
    struct Making;
    std::unique_ptr<Making> making_;
    Size size_;
    double scale_;
    // How far (device pixels) what this canvas draws truly stands past where it lands:
    // a kept drawing is laid to a quarter pixel. What is laid on whole pixels goes
    // where it would were it drawn without kept images around it.
    Vector drift_;
    Appearance appearance_;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    struct Layer {
        LayerStyle style;
        double deviceBlur = 0;  // the blur radius in the layer's pixels
        // A layer at a lower resolution: its own surface and context, the parent's
        // context, and where its pixels go (device pixels, `factor` per pixel).
        cairo_surface_t* surface = nullptr;
        cairo_t* parent = nullptr;
        int originX = 0, originY = 0;
        double factor = 1;
        // The mask's pattern in device space, when the layer has one.
        cairo_pattern_t* mask = nullptr;
        // Its content drawn only within the areas being drawn again.
        bool withinAreas = false;
    };
    std::vector<Layer> layers_;
    // The areas `redraw` draws again (whole device pixels: x0, y0, x1, y1); empty
    // when the drawing is made whole.
    struct Box {
        int x0, y0, x1, y1;
    };
    std::vector<Box> areas_;
    // The areas that meet a device-pixel rectangle, cut to it, when the clip is known
    // to lie within the areas (no layer drawn over a wider extent is open); false
    // when there are no areas to go by.
    bool areasWithin(int x0, int y0, int x1, int y1, std::vector<Box>& out) const;
    // Sets the gradient as the source, for a shape within `extent` (user space).
    void setGradientSource(const Gradient& gradient, const Rect& extent);
    // The gradient's pixels over the device pixels of `extent` (user space) the clip
    // lets through, an image whose corner is device pixel (ox, oy) on memory kept
    // for the thread (valid until the thread's next gradient); null where nothing
    // of it shows.
    cairo_surface_t* gradientImage(const Gradient& gradient, const Rect& extent, int& ox, int& oy);
    cairo_pattern_t* maskPattern(const Gradient& gradient) const;
    // Paints the current source as the layer's content, through its mask if any.
    void paintLayer(const Layer& layer, double alpha);
    // Pops the group pushed for a plus-darker composite and joins its pixels to the
    // group's target.
    void compositePlusDarker();
};

}  // namespace sivo
