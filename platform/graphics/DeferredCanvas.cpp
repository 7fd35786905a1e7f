#include "platform/graphics/DeferredCanvas.h"

#include <utility>

namespace sivo {

void DeferredCanvas::replay(Canvas& canvas) const {
    for (const Op& op : ops_) op(canvas);
}

void DeferredCanvas::save() {
    ops_.emplace_back([](Canvas& c) { c.save(); });
}

void DeferredCanvas::restore() {
    ops_.emplace_back([](Canvas& c) { c.restore(); });
}

void DeferredCanvas::concat(const Transform& t) {
    ops_.emplace_back([t](Canvas& c) { c.concat(t); });
}

void DeferredCanvas::clip(const Path& path) {
    ops_.emplace_back([path](Canvas& c) { c.clip(path); });
}

void DeferredCanvas::beginLayer(const LayerStyle& style) {
    ops_.emplace_back([style](Canvas& c) { c.beginLayer(style); });
}

void DeferredCanvas::endLayer() {
    ops_.emplace_back([](Canvas& c) { c.endLayer(); });
}

void DeferredCanvas::fill(const Path& path, const Color& color, FillRule rule) {
    ops_.emplace_back([path, color, rule](Canvas& c) { c.fill(path, color, rule); });
}

void DeferredCanvas::fill(const Path& path, const Gradient& gradient, FillRule rule) {
    ops_.emplace_back([path, gradient, rule](Canvas& c) { c.fill(path, gradient, rule); });
}

void DeferredCanvas::stroke(const Path& path, const Color& color, double lineWidth) {
    ops_.emplace_back([path, color, lineWidth](Canvas& c) { c.stroke(path, color, lineWidth); });
}

void DeferredCanvas::stroke(const Path& path, const Gradient& gradient, double lineWidth) {
    ops_.emplace_back([path, gradient, lineWidth](Canvas& c) { c.stroke(path, gradient, lineWidth); });
}

void DeferredCanvas::drawText(const TextLayout& layout, Point topLeft, const Color& color) {
    // The view may lay its text out anew before this is drawn: keep this layout.
    std::shared_ptr<const TextLayout> kept = layout.share();
    ops_.emplace_back([kept, topLeft, color](Canvas& c) { c.drawText(*kept, topLeft, color); });
}

void DeferredCanvas::drawRichText(const RichTextLayout& layout, Point topLeft) {
    offThread_ = false;
    ops_.emplace_back([&layout, topLeft](Canvas& c) { c.drawRichText(layout, topLeft); });
}

void DeferredCanvas::drawShadow(const Path& path, const Color& color, double radius, Vector offset) {
    ops_.emplace_back([path, color, radius, offset](Canvas& c) { c.drawShadow(path, color, radius, offset); });
}

void DeferredCanvas::drawShadowWithin(const Path& within, const Path& path, const Color& color, double radius,
                                      Vector offset) {
    ops_.emplace_back(
        [within, path, color, radius, offset](Canvas& c) { c.drawShadowWithin(within, path, color, radius, offset); });
}

void DeferredCanvas::blurBackdrop(const Path& path, double radius) {
    ops_.emplace_back([path, radius](Canvas& c) { c.blurBackdrop(path, radius); });
}

void DeferredCanvas::tintedBackdrop(const Path& path, double radius, const std::vector<Color>& tints) {
    ops_.emplace_back([path, radius, tints](Canvas& c) { c.tintedBackdrop(path, radius, tints); });
}

void DeferredCanvas::drawImage(const Image& image, const Rect& rect) {
    ops_.emplace_back([image, rect](Canvas& c) { c.drawImage(image, rect); });
}

void DeferredCanvas::drawTiledImage(const Image& image, const Rect& rect, double opacity, BlendMode blend) {
    ops_.emplace_back([image, rect, opacity, blend](Canvas& c) { c.drawTiledImage(image, rect, opacity, blend); });
}

void DeferredCanvas::drawCached(const std::string& key, const Rect& bounds, const std::function<void(Canvas&)>& draw) {
    // The drawing is kept now (the views it draws from may change); whether its
    // image is already kept is the target canvas's question at replay.
    auto content = std::make_shared<DeferredCanvas>(scale_, appearance_);
    draw(*content);
    offThread_ = offThread_ && content->offThread_;
    ops_.emplace_back([key, bounds, content](Canvas& c) {
        c.drawCached(key, bounds, [&content](Canvas& into) { content->replay(into); });
    });
}

void DeferredCanvas::drawCachedOverClear(const std::string& key, const Rect& bounds, const Rect& under,
                                         const std::function<void(Canvas&)>& draw) {
    // Whether the pixels under it are clear is known only on the target at replay.
    auto content = std::make_shared<DeferredCanvas>(scale_, appearance_);
    draw(*content);
    offThread_ = offThread_ && content->offThread_;
    ops_.emplace_back([key, bounds, under, content](Canvas& c) {
        c.drawCachedOverClear(key, bounds, under, [&content](Canvas& into) { content->replay(into); });
    });
}

}  // namespace sivo
