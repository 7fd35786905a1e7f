#pragma once

#include "platform/graphics/CairoCanvas.h"

namespace sivo::testing {

// Draws onto a pixel canvas as a canvas that keeps no images would: every drawing
// made anew, the exact frame that drawings laid down from kept images must match.
class DrawnAnew final : public Canvas {
public:
    explicit DrawnAnew(CairoCanvas& to) : to_(to) {}
    Appearance appearance() const override { return to_.appearance(); }
    void save() override { to_.save(); }
    void restore() override { to_.restore(); }
    void concat(const Transform& t) override { to_.concat(t); }
    void clip(const Path& path) override { to_.clip(path); }
    void beginLayer(const LayerStyle& style) override { to_.beginLayer(style); }
    void endLayer() override { to_.endLayer(); }
    void fill(const Path& path, const Color& color, FillRule rule) override { to_.fill(path, color, rule); }
    void fillDots(const std::vector<Point>& centres, double radius, const Color& color) override {
        to_.fillDots(centres, radius, color);
    }
    void fill(const Path& path, const Gradient& gradient, FillRule rule) override { to_.fill(path, gradient, rule); }
    void stroke(const Path& path, const Color& color, double w) override { to_.stroke(path, color, w); }
    void stroke(const Path& path, const Gradient& gradient, double w) override { to_.stroke(path, gradient, w); }
    void drawText(const TextLayout& l, Point p, const Color& c) override { to_.drawText(l, p, c); }
    void drawRichText(const RichTextLayout& l, Point p) override { to_.drawRichText(l, p); }
    void drawShadow(const Path& p, const Color& c, double r, Vector o) override { to_.drawShadow(p, c, r, o); }
    void blurBackdrop(const Path& path, double radius) override { to_.blurBackdrop(path, radius); }
    void tintedBackdrop(const Path& path, double radius, const std::vector<Color>& tints) override {
        to_.tintedBackdrop(path, radius, tints);
    }
    void drawImage(const Image& image, const Rect& rect) override { to_.drawImage(image, rect); }
    void drawTiledImage(const Image& i, const Rect& r, double o, BlendMode b) override {
        to_.drawTiledImage(i, r, o, b);
    }
    double pixelScale() const override { return to_.pixelScale(); }
    // Drawn anew where the pixel canvas would lay its kept image: moved as it is.
    void drawCachedOnPixel(const std::string&, const Rect& bounds, const std::function<void(Canvas&)>& draw) override {
        const auto snap = to_.pixelSnap(bounds);
        to_.save();
        if (snap) to_.translate(snap->dx, snap->dy);
        draw(*this);
        to_.restore();
    }

private:
    CairoCanvas& to_;
};

}  // namespace sivo::testing
