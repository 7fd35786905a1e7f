#include "platform/ui/Button.h"

#include <nlohmann/json.hpp>

#include "platform/graphics/Path.h"
#include "platform/ui/TextView.h"

namespace sivo::ui {

namespace {

constexpr double kRadius = 5;
constexpr double kDisabledOpacity = 0.4;

const char* styleName(ButtonStyle style) {
    switch (style) {
        case ButtonStyle::plain: return "plain";
        case ButtonStyle::borderless: return "borderless";
        case ButtonStyle::bordered: return "bordered";
        case ButtonStyle::borderedProminent: return "borderedProminent";
    }
    return "plain";
}

}  // namespace

ButtonView::ButtonView(ViewPtr label, std::function<void()> action, ButtonStyle style, bool disabled, std::string title)
    : ModifierView(std::move(label)),
      action_(std::move(action)),
      style_(style),
      disabled_(disabled),
      title_(std::move(title)) {}

EdgeInsets ButtonView::insets() const {
    if (style_ == ButtonStyle::bordered || style_ == ButtonStyle::borderedProminent) return {3, 10, 3, 10};
    return {};
}

Size ButtonView::measure(const Proposal&, LayoutPass& pass) {
    const EdgeInsets in = insets();
    const Size label = children_[0]->measure({}, pass);
    return {label.width + in.leading + in.trailing, label.height + in.top + in.bottom};
}

void ButtonView::place(const Rect& frame, LayoutPass& pass) {
    frame_ = frame;
    const Size label = children_[0]->measure({}, pass);
    children_[0]->place(aligned(Alignment::center(), frame, label), pass);
}

void ButtonView::draw(Canvas& canvas) const {
    if (disabled_) canvas.beginLayer(kDisabledOpacity);
    const Path plate = Path::roundedRect(frame_.insetBy(0.5, 0.5), kRadius);
    if (style_ == ButtonStyle::bordered) {
        canvas.fill(plate, Color::dynamic({1, 1, 1, 1}, {1, 1, 1, 0.12}));
        canvas.stroke(plate, Color::dynamic({0, 0, 0, 0.18}, {1, 1, 1, 0.1}), 1);
    } else if (style_ == ButtonStyle::borderedProminent) {
        canvas.fill(plate, Color::accent());
    }
    drawChildren(canvas);
    if (disabled_) canvas.endLayer();
}

const View* ButtonView::hitTest(Point p) const { return frame_.contains(p) ? this : nullptr; }

bool ButtonView::performTap() const {
    if (disabled_ || !action_) return false;
    action_();
    return true;
}

void ButtonView::describe(nlohmann::json& j) const {
    if (!title_.empty()) j["title"] = title_;
    j["style"] = styleName(style_);
    if (disabled_) j["disabled"] = true;
}

ViewPtr button(std::string title, std::function<void()> action, ButtonStyle style, bool disabled, bool destructive) {
    Color color = style == ButtonStyle::borderedProminent ? Color::white(1)
                  : style == ButtonStyle::borderless      ? Color::accent()
                                                          : Color::primary();
    if (destructive) color = Color::srgb(1, 59 / 255.0, 48 / 255.0);
    ViewPtr label = text(title, Font::system(13), color);
    return std::make_shared<ButtonView>(std::move(label), std::move(action), style, disabled, std::move(title));
}

ViewPtr button(ViewPtr label, std::function<void()> action, ButtonStyle style, bool disabled) {
    return std::make_shared<ButtonView>(std::move(label), std::move(action), style, disabled, "");
}

}  // namespace sivo::ui
