#include "platform/ui/SymbolView.h"

#include <nlohmann/json.hpp>

#include "platform/graphics/SymbolArt.h"

namespace sivo::ui {

SymbolView::SymbolView(std::string name, double pointSize, FontWeight weight, Color color)
    : name_(std::move(name)), pointSize_(pointSize), weight_(weight), color_(color) {}

bool SymbolView::isKnown(const std::string& name) { return SymbolArt::isKnown(name); }

Size SymbolView::measure(const Proposal&, LayoutPass&) { return {pointSize_, pointSize_}; }

void SymbolView::draw(Canvas& canvas) const {
    double width = 0.09;
    if (weight_ == FontWeight::light) width = 0.065;
    if (weight_ == FontWeight::medium) width = 0.1;
    if (weight_ == FontWeight::semibold) width = 0.12;
    if (weight_ == FontWeight::bold) width = 0.14;
    const double s = pointSize_;
    SymbolArt::draw(canvas, name_, Rect(frame_.midX() - s / 2, frame_.midY() - s / 2, s, s), color_, width);
}

void SymbolView::describe(nlohmann::json& j) const { j["symbol"] = name_; }

ViewPtr symbol(std::string name, double pointSize, FontWeight weight, Color color) {
    return std::make_shared<SymbolView>(std::move(name), pointSize, weight, color);
}

}  // namespace sivo::ui
