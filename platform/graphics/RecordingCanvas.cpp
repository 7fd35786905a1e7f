#include "platform/graphics/RecordingCanvas.h"

#include <cmath>

namespace sivo {

namespace {

double round3(double v) { return std::round(v * 1000) / 1000; }

nlohmann::json rectJson(const Rect& r) {
    return {{"x", round3(r.minX())}, {"y", round3(r.minY())}, {"width", round3(r.width())}, {"height", round3(r.height())}};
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
    for (double l : layers_) o *= l;
    return o;
}

void RecordingCanvas::clip(const Path& path) {
    items_.push_back({"clip", transform_.apply(path.bounds()), {}, opacity(), {}, {}, 0});
}

void RecordingCanvas::beginLayer(double o) { layers_.push_back(o); }

void RecordingCanvas::endLayer() {
    if (!layers_.empty()) layers_.pop_back();
}

void RecordingCanvas::fill(const Path& path, const Color& color, FillRule) {
    items_.push_back({"fill", transform_.apply(path.bounds()), color.resolve(appearance_), opacity(), {}, {}, 0});
}

void RecordingCanvas::stroke(const Path& path, const Color& color, double lineWidth) {
    items_.push_back({"stroke", transform_.apply(path.bounds()), color.resolve(appearance_), opacity(), {}, {}, lineWidth});
}

void RecordingCanvas::drawText(const TextLayout& layout, Point topLeft, const Color& color) {
    items_.push_back({"text", transform_.apply(Rect(topLeft, layout.size())), color.resolve(appearance_), opacity(),
                      layout.text(), layout.font().description(), 0});
}

void RecordingCanvas::drawShadow(const Path& path, const Color& color, double radius, Vector offset) {
    items_.push_back({"shadow", transform_.apply(path.bounds().offsetBy(offset.dx, offset.dy)),
                      color.resolve(appearance_), opacity(), {}, {}, radius});
}

void RecordingCanvas::blurBackdrop(const Path& path, double radius) {
    items_.push_back({"blur", transform_.apply(path.bounds()), {}, opacity(), {}, {}, radius});
}

nlohmann::json RecordingCanvas::displayList() const {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& item : items_) {
        nlohmann::json j = {{"op", item.op}, {"bounds", rectJson(item.bounds)}};
        if (item.op == "fill" || item.op == "stroke" || item.op == "text" || item.op == "shadow")
            j["color"] = {round3(item.color.r), round3(item.color.g), round3(item.color.b), round3(item.color.a)};
        if (item.opacity != 1) j["opacity"] = round3(item.opacity);
        if (!item.text.empty()) j["text"] = item.text;
        if (!item.font.empty()) j["font"] = item.font;
        if (item.radius != 0) j["radius"] = round3(item.radius);
        list.push_back(std::move(j));
    }
    return list;
}

}  // namespace sivo
