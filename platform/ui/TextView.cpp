#include "platform/ui/TextView.h"

#include <nlohmann/json.hpp>

namespace sivo::ui {

TextView::TextView(std::string text, Font font, Color color)
    : text_(std::move(text)), font_(std::move(font)), color_(color) {}

const TextLayout& TextView::layout() const {
    if (!layout_) layout_ = std::make_unique<TextLayout>(text_, font_);
    return *layout_;
}

Size TextView::measure(const Proposal&, LayoutPass&) { return layout().size(); }

void TextView::draw(Canvas& canvas) const { canvas.drawText(layout(), frame_.origin, color_); }

std::optional<double> TextView::firstBaseline(Size, LayoutPass&) { return layout().baseline(); }

void TextView::describe(nlohmann::json& j) const {
    j["text"] = text_;
    j["font"] = font_.description();
    j["baseline"] = detail::round3(layout().baseline());
}

ViewPtr text(std::string s, Font font, Color color) {
    return std::make_shared<TextView>(std::move(s), std::move(font), color);
}

}  // namespace sivo::ui
