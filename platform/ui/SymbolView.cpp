#include "platform/ui/SymbolView.h"

#include <optional>

#include "platform/graphics/Path.h"

namespace sivo::ui {

namespace {

// Symbol outlines in a unit square, stroked.
std::optional<Path> symbolPath(const std::string& name) {
    auto poly = [](std::initializer_list<Point> pts) {
        Path p;
        bool first = true;
        for (auto q : pts) {
            if (first)
                p.moveTo(q);
            else
                p.lineTo(q);
            first = false;
        }
        return p;
    };
    if (name == "chevron.down") return poly({{0.18, 0.34}, {0.5, 0.66}, {0.82, 0.34}});
    if (name == "chevron.up") return poly({{0.18, 0.66}, {0.5, 0.34}, {0.82, 0.66}});
    if (name == "chevron.left") return poly({{0.64, 0.18}, {0.34, 0.5}, {0.64, 0.82}});
    if (name == "chevron.right") return poly({{0.36, 0.18}, {0.66, 0.5}, {0.36, 0.82}});
    if (name == "checkmark") return poly({{0.18, 0.54}, {0.4, 0.76}, {0.82, 0.26}});
    if (name == "xmark") {
        Path p = poly({{0.22, 0.22}, {0.78, 0.78}});
        p.append(poly({{0.78, 0.22}, {0.22, 0.78}}));
        return p;
    }
    return std::nullopt;
}

}  // namespace

SymbolView::SymbolView(std::string name, double pointSize, FontWeight weight, Color color)
    : name_(std::move(name)), pointSize_(pointSize), weight_(weight), color_(color) {}

bool SymbolView::isKnown(const std::string& name) { return symbolPath(name).has_value(); }

Size SymbolView::measure(const Proposal&, LayoutPass&) { return {pointSize_, pointSize_}; }

void SymbolView::draw(Canvas& canvas) const {
    auto path = symbolPath(name_);
    if (!path) return;
    double width = 0.09;
    if (weight_ == FontWeight::medium) width = 0.1;
    if (weight_ == FontWeight::semibold) width = 0.12;
    if (weight_ == FontWeight::bold) width = 0.14;
    const double s = pointSize_;
    const Transform t =
        Transform::translation(frame_.midX() - s / 2, frame_.midY() - s / 2).concat(Transform::scaling(s, s));
    canvas.stroke(path->transformed(t), color_, width * s);
}

void SymbolView::describe(nlohmann::json& j) const { j["symbol"] = name_; }

ViewPtr symbol(std::string name, double pointSize, FontWeight weight, Color color) {
    return std::make_shared<SymbolView>(std::move(name), pointSize, weight, color);
}

}  // namespace sivo::ui
