#include "platform/graphics/DeferredCanvas.h"

#include <utility>

namespace sivo {

void DeferredCanvas::replay(Canvas& canvas) const {
    for (const Op& op : ops_) op(canvas);
}

void DeferredCanvas::replay(Canvas& canvas, const std::function<bool(std::size_t)>& drawn) const {
    for (std::size_t i = 0; i < ops_.size(); ++i) {
        const OpKind k = kinds_[i];
        if (k == OpKind::state || drawn(i))
            ops_[i](canvas);
        else if (k == OpKind::beginLayer)
            canvas.save();
        else if (k == OpKind::endLayer)
            canvas.restore();
    }
}

void DeferredCanvas::add(OpKind kind, Op op) {
    if (kind == OpKind::backdrop) readsBackdrop_ = true;
    ops_.push_back(std::move(op));
    kinds_.push_back(kind);
}

void DeferredCanvas::save() {
    add(OpKind::state, [](Canvas& c) { c.save(); });
}

void DeferredCanvas::restore() {
    add(OpKind::state, [](Canvas& c) { c.restore(); });
}

void DeferredCanvas::concat(const Transform& t) {
    add(OpKind::state, [t](Canvas& c) { c.concat(t); });
}

void DeferredCanvas::clip(const Path& path) {
    add(OpKind::state, [path](Canvas& c) { c.clip(path); });
}

// Kept as asked: a pixel canvas clips to the whole pixels around it, where its own
// loops still lay layers and shadows.
void DeferredCanvas::clipAround(const Rect& rect) {
    add(OpKind::state, [rect](Canvas& c) { c.clipAround(rect); });
}

void DeferredCanvas::beginLayer(const LayerStyle& style) {
    add(OpKind::beginLayer, [style](Canvas& c) { c.beginLayer(style); });
}

void DeferredCanvas::endLayer() {
    add(OpKind::endLayer, [](Canvas& c) { c.endLayer(); });
}

void DeferredCanvas::fill(const Path& path, const Color& color, FillRule rule) {
    add(OpKind::draw, [path, color, rule](Canvas& c) { c.fill(path, color, rule); });
}

void DeferredCanvas::fill(const Path& path, const Gradient& gradient, FillRule rule) {
    add(OpKind::draw, [path, gradient, rule](Canvas& c) { c.fill(path, gradient, rule); });
}

void DeferredCanvas::stroke(const Path& path, const Color& color, double lineWidth) {
    add(OpKind::draw, [path, color, lineWidth](Canvas& c) { c.stroke(path, color, lineWidth); });
}

void DeferredCanvas::stroke(const Path& path, const Gradient& gradient, double lineWidth) {
    add(OpKind::draw, [path, gradient, lineWidth](Canvas& c) { c.stroke(path, gradient, lineWidth); });
}

void DeferredCanvas::drawText(const TextLayout& layout, Point topLeft, const Color& color) {
    // The view may lay its text out anew before this is drawn: keep this layout.
    std::shared_ptr<const TextLayout> kept = layout.share();
    add(OpKind::draw, [kept, topLeft, color](Canvas& c) { c.drawText(*kept, topLeft, color); });
}

void DeferredCanvas::drawRichText(const RichTextLayout& layout, Point topLeft) {
    offThread_ = false;
    add(OpKind::draw, [&layout, topLeft](Canvas& c) { c.drawRichText(layout, topLeft); });
}

void DeferredCanvas::drawShadow(const Path& path, const Color& color, double radius, Vector offset) {
    add(OpKind::draw, [path, color, radius, offset](Canvas& c) { c.drawShadow(path, color, radius, offset); });
}

void DeferredCanvas::drawShadowWithin(const Path& within, const Path& path, const Color& color, double radius,
                                      Vector offset) {
    add(OpKind::draw,
        [within, path, color, radius, offset](Canvas& c) { c.drawShadowWithin(within, path, color, radius, offset); });
}

void DeferredCanvas::blurBackdrop(const Path& path, double radius) {
    add(OpKind::backdrop, [path, radius](Canvas& c) { c.blurBackdrop(path, radius); });
}

void DeferredCanvas::tintedBackdrop(const Path& path, double radius, const std::vector<Color>& tints) {
    add(OpKind::backdrop, [path, radius, tints](Canvas& c) { c.tintedBackdrop(path, radius, tints); });
}

void DeferredCanvas::drawImage(const Image& image, const Rect& rect) {
    add(OpKind::draw, [image, rect](Canvas& c) { c.drawImage(image, rect); });
}

void DeferredCanvas::drawTiledImage(const Image& image, const Rect& rect, double opacity, BlendMode blend) {
    add(OpKind::draw, [image, rect, opacity, blend](Canvas& c) { c.drawTiledImage(image, rect, opacity, blend); });
}

void DeferredCanvas::drawCached(const std::string& key, const Rect& bounds, const std::function<void(Canvas&)>& draw) {
    deferCached(key, bounds, draw, false);
}

void DeferredCanvas::drawCachedOnPixel(const std::string& key, const Rect& bounds,
                                       const std::function<void(Canvas&)>& draw) {
    deferCached(key, bounds, draw, true);
}

void DeferredCanvas::deferCached(const std::string& key, const Rect& bounds, const std::function<void(Canvas&)>& draw,
                                 bool onPixel) {
    // The drawing is kept now (the views it draws from may change); whether its
    // image is already kept is the target canvas's question at replay.
    auto content = std::make_shared<DeferredCanvas>(scale_, appearance_);
    draw(*content);
    offThread_ = offThread_ && content->offThread_;
    // Where it cannot be kept it is drawn in place, over what lies under it.
    add(content->readsBackdrop_ ? OpKind::backdrop : OpKind::draw, [key, bounds, content, onPixel](Canvas& c) {
        const auto replay = [&content](Canvas& into) { content->replay(into); };
        if (onPixel)
            c.drawCachedOnPixel(key, bounds, replay);
        else
            c.drawCached(key, bounds, replay);
    });
}

void DeferredCanvas::drawCachedOverClear(const std::string& key, const Rect& bounds, const Rect& under,
                                         const std::function<void(Canvas&)>& draw) {
    // Whether the pixels under it are clear is known only on the target at replay.
    auto content = std::make_shared<DeferredCanvas>(scale_, appearance_);
    draw(*content);
    offThread_ = offThread_ && content->offThread_;
    add(OpKind::backdrop, [key, bounds, under, content](Canvas& c) {
        c.drawCachedOverClear(key, bounds, under, [&content](Canvas& into) { content->replay(into); });
    });
}

}  // namespace sivo
