#include "platform/ui/ShapeView.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace sivo::ui {

Path ShapeSpec::path(const Rect& r) const {
    switch (kind) {
        case ShapeKind::rectangle: return Path::rect(r);
        case ShapeKind::roundedRectangle: return Path::roundedRect(r, cornerRadius);
        case ShapeKind::capsule: return Path::capsule(r);
        case ShapeKind::circle: {
            const double d = std::min(r.width(), r.height());
            return Path::ellipse(Rect(r.midX() - d / 2, r.midY() - d / 2, d, d));
        }
        case ShapeKind::ellipse: return Path::ellipse(r);
    }
    return Path::rect(r);
}

ShapeView::ShapeView(ShapeSpec shape, Color fill, std::optional<Color> stroke, double lineWidth)
    : shape_(shape), fill_(fill), stroke_(stroke), lineWidth_(lineWidth) {}

Size ShapeView::measure(const Proposal& p, LayoutPass&) { return {p.width.value_or(0), p.height.value_or(0)}; }

void ShapeView::draw(Canvas& canvas) const {
    const Path path = shape_.path(frame_);
    canvas.fill(path, fill_);
    if (stroke_) canvas.stroke(path, *stroke_, lineWidth_);
}

void ShapeView::describe(nlohmann::json& j) const {
    static const char* names[] = {"rectangle", "roundedRectangle", "capsule", "circle", "ellipse"};
    j["shape"] = names[static_cast<int>(shape_.kind)];
    if (shape_.kind == ShapeKind::roundedRectangle) j["cornerRadius"] = shape_.cornerRadius;
}

ViewPtr shape(ShapeSpec s, Color fill) { return std::make_shared<ShapeView>(s, fill); }

}  // namespace sivo::ui
