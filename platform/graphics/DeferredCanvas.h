#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Canvas.h"

namespace sivo {

// Keeps what views draw as operations that own what they need (paths, colours,
// images, shared text layouts), to be drawn later onto another canvas, possibly on
// another thread while the views change: a window's pixels made off the main loop.
// It stands in for a pixel canvas of the same scale and appearance, so views draw
// into it exactly as they would into that one (cached drawings included).
class DeferredCanvas final : public Canvas {
public:
    DeferredCanvas(double pixelScale, Appearance appearance) : scale_(pixelScale), appearance_(appearance) {}

    // Draws everything kept, in order, onto `canvas`.
    void replay(Canvas& canvas) const;
    // What a kept operation does to a canvas: sets where drawing lands (save,
    // restore, transforms and clips), draws, opens or closes a layer, or reads what
    // lies under it (a frosted backdrop).
    enum class OpKind { state, draw, beginLayer, endLayer, backdrop };
    std::size_t size() const { return ops_.size(); }
    OpKind kind(std::size_t op) const { return kinds_[op]; }
    // Replays every state operation and, of the others, those `drawn` picks (by
    // index); a layer left out still bounds the state set inside it.
    void replay(Canvas& canvas, const std::function<bool(std::size_t)>& drawn) const;
    // Whether replay() may run on another thread after the views have moved on;
    // rich text is drawn from its layout as it is at replay, so it must not.
    bool replaysOffThread() const { return offThread_; }

    Appearance appearance() const override { return appearance_; }
    void save() override;
    void restore() override;
    void concat(const Transform& t) override;
    void clip(const Path& path) override;
    void clipAround(const Rect& rect) override;
    void beginLayer(const LayerStyle& style) override;
    using Canvas::beginLayer;
    void endLayer() override;
    void fill(const Path& path, const Color& color, FillRule rule) override;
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
    bool cachesDrawings() const override { return true; }
    double pixelScale() const override { return scale_; }
    void drawCached(const std::string& key, const Rect& bounds, const std::function<void(Canvas&)>& draw) override;
    void drawCachedOnPixel(const std::string& key, const Rect& bounds,
                           const std::function<void(Canvas&)>& draw) override;
    void drawCachedOverClear(const std::string& key, const Rect& bounds, const Rect& under,
                             const std::function<void(Canvas&)>& draw) override;

private:
    using Op = std::function<void(Canvas&)>;
    void add(OpKind kind, Op op);
    void deferCached(const std::string& key, const Rect& bounds, const std::function<void(Canvas&)>& draw,
                     bool onPixel);
    double scale_;
    Appearance appearance_;
    bool offThread_ = true;
    bool readsBackdrop_ = false;
    std::vector<Op> ops_;
    std::vector<OpKind> kinds_;
};

}  // namespace sivo
