#include "platform/graphics/RecordingCanvas.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/graphics/RichTextLayout.h"

namespace sivo {

namespace {

double round3(double v) { return std::round(v * 1000) / 1000; }

nlohmann::json rectJson(const Rect& r) {
    return {
        {"x", round3(r.minX())}, {"y", round3(r.minY())}, {"width", round3(r.width())}, {"height", round3(r.height())}};
}

}  // namespace

void RecordingCanvas::save() { saved_.push_back(transform_); }

void RecordingCanvas::restore() {
    if (saved_.empty()) return;
    transform_ = saved_.back();
    saved_.pop_back();
}

void RecordingCanvas::concat(const Transform& t) { transform_ = transform_.concat(t); }

double RecordingCanvas::opacity() const {
    double o = 1;
    for (const auto& l : layers_) o *= l.opacity;
    return o;
}

RecordingCanvas::Item RecordingCanvas::item(std::string op, const Rect& bounds) const {
    Item i;
    i.op = std::move(op);
    i.bounds = bounds;
    i.opacity = opacity();
    for (auto l = layers_.rbegin(); l != layers_.rend(); ++l) {
        if (l->blend == BlendMode::normal && l->blurRadius <= 0) continue;
        i.blend = l->blend;
        i.layerBlur = l->blurRadius;
        break;
    }
    return i;
}

Gradient RecordingCanvas::placed(const Gradient& gradient) const {
    Gradient g = gradient;
    g.start = transform_.apply(g.start);
    g.end = transform_.apply(g.end);
    g.center = transform_.apply(g.center);
    const double scale = std::sqrt(std::abs(transform_.a * transform_.d - transform_.b * transform_.c));
    g.startRadius *= scale;
    g.endRadius *= scale;
    for (auto& stop : g.stops) {
        const Rgba c = stop.color.resolve(appearance_);
        stop.color = Color::srgb(c.r, c.g, c.b, c.a);
    }
    g.opacity = 1;
    return g;
}

void RecordingCanvas::drawImage(const Image& image, const Rect& rect) {
    Item i = item("image", transform_.apply(rect));
    i.text = std::to_string(image.pixelWidth()) + "x" + std::to_string(image.pixelHeight());
    items_.push_back(std::move(i));
}

void RecordingCanvas::drawTiledImage(const Image& image, const Rect& rect, double opacity, BlendMode blend) {
    Item i = item("tiledImage", transform_.apply(rect));
    i.opacity *= opacity;
    if (blend != BlendMode::normal) i.blend = blend;
    i.text = std::to_string(image.pixelWidth()) + "x" + std::to_string(image.pixelHeight());
    items_.push_back(std::move(i));
}

void RecordingCanvas::clip(const Path& path) { items_.push_back(item("clip", transform_.apply(path.bounds()))); }

void RecordingCanvas::beginLayer(const LayerStyle& style) {
    layers_.push_back(style);
    // Plain opacity layers are folded into their items; styled ones are listed.
    if (style.blend != BlendMode::normal || style.blurRadius > 0) {
        Item i = item("layer", Rect::null());
        i.radius = style.blurRadius;
        items_.push_back(i);
    }
    if (style.mask) {
        Item i = item("mask", Rect::null());
        i.gradient = placed(*style.mask);
        items_.push_back(i);
    }
}

void RecordingCanvas::endLayer() {
    if (!layers_.empty()) layers_.pop_back();
}

void RecordingCanvas::fill(const Path& path, const Color& color, FillRule) {
    Item i = item("fill", transform_.apply(path.bounds()));
    i.color = color.resolve(appearance_);
    items_.push_back(std::move(i));
}

void RecordingCanvas::fill(const Path& path, const Gradient& gradient, FillRule) {
    Item i = item("fill", transform_.apply(path.bounds()));
    i.opacity *= gradient.opacity;
    i.gradient = placed(gradient);
    items_.push_back(std::move(i));
}

void RecordingCanvas::stroke(const Path& path, const Color& color, double lineWidth) {
    Item i = item("stroke", transform_.apply(path.bounds()));
    i.color = color.resolve(appearance_);
    i.radius = lineWidth;
    items_.push_back(std::move(i));
}

void RecordingCanvas::stroke(const Path& path, const Gradient& gradient, double lineWidth) {
    Item i = item("stroke", transform_.apply(path.bounds()));
    i.opacity *= gradient.opacity;
    i.radius = lineWidth;
    i.gradient = placed(gradient);
    items_.push_back(std::move(i));
}

void RecordingCanvas::drawText(const TextLayout& layout, Point topLeft, const Color& color) {
    Item i = item("text", transform_.apply(Rect(topLeft, layout.size())));
    i.color = color.resolve(appearance_);
    i.text = layout.text();
    i.font = layout.font().description();
    items_.push_back(std::move(i));
}

void RecordingCanvas::drawRichText(const RichTextLayout& layout, Point topLeft) {
    for (const auto& run : layout.placedRuns()) {
        Rect bounds = Rect::null();
        for (const Rect& r : run.rects) bounds = bounds.unite(r);
        if (bounds.isNull()) bounds = Rect();
        Item i = item("text", transform_.apply(bounds.offsetBy(topLeft.x, topLeft.y)));
        i.color = run.style->color.resolve(appearance_);
        i.text = run.text;
        i.font = RichTextLayout::describe(*run.style);
        i.link = run.style->link;
        i.underline = run.style->underline;
        i.strikethrough = run.style->strikethrough;
        items_.push_back(std::move(i));
    }
}

void RecordingCanvas::drawShadow(const Path& path, const Color& color, double radius, Vector offset) {
    Item i = item("shadow", transform_.apply(path.bounds().offsetBy(offset.dx, offset.dy)));
    i.color = color.resolve(appearance_);
    i.radius = radius;
    items_.push_back(std::move(i));
}

void RecordingCanvas::blurBackdrop(const Path& path, double radius) {
    Item i = item("blur", transform_.apply(path.bounds()));
    i.radius = radius;
    items_.push_back(std::move(i));
}

nlohmann::json RecordingCanvas::displayList() const {
    nlohmann::json list = nlohmann::json::array();
    auto rgba = [](const Rgba& c) { return nlohmann::json{round3(c.r), round3(c.g), round3(c.b), round3(c.a)}; };
    auto point = [](Point p) { return nlohmann::json{round3(p.x), round3(p.y)}; };
    for (const auto& item : items_) {
        nlohmann::json j = {{"op", item.op}};
        if (!item.bounds.isNull()) j["bounds"] = rectJson(item.bounds);
        if (item.gradient) {
            const Gradient& g = *item.gradient;
            static const char* kinds[] = {"linear", "radial", "conic"};
            nlohmann::json gj = {{"kind", kinds[static_cast<int>(g.kind)]}};
            if (g.kind == Gradient::Kind::linear)
                gj["start"] = point(g.start), gj["end"] = point(g.end);
            else
                gj["center"] = point(g.center);
            if (g.kind == Gradient::Kind::radial) gj["radii"] = {round3(g.startRadius), round3(g.endRadius)};
            if (g.kind == Gradient::Kind::conic) gj["angle"] = round3(g.angle);
            gj["stops"] = nlohmann::json::array();
            for (const auto& stop : g.stops) {
                nlohmann::json sj = rgba(stop.color.resolve(appearance_));
                sj.insert(sj.begin(), round3(stop.location));
                gj["stops"].push_back(std::move(sj));
            }
            j["gradient"] = std::move(gj);
        } else if (item.op == "fill" || item.op == "stroke" || item.op == "text" || item.op == "shadow") {
            j["color"] = rgba(item.color);
        }
        if (item.blend != BlendMode::normal) j["blend"] = blendModeName(item.blend);
        if (item.layerBlur > 0 && item.op != "layer") j["layerBlur"] = round3(item.layerBlur);
        if (item.opacity != 1) j["opacity"] = round3(item.opacity);
        if (!item.text.empty()) j["text"] = item.text;
        if (!item.font.empty()) j["font"] = item.font;
        if (item.radius != 0) j["radius"] = round3(item.radius);
        if (!item.link.empty()) j["link"] = item.link;
        if (item.underline) j["underline"] = true;
        if (item.strikethrough) j["strikethrough"] = true;
        list.push_back(std::move(j));
    }
    return list;
}

}  // namespace sivo
