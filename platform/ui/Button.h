#pragma once

#include <functional>
#include <string>

#include "platform/ui/ModifierViews.h"

namespace sivo::ui {

// plain: the label alone; borderless: the label in the accent colour; bordered: on a
// light rounded plate; borderedProminent: white on an accent plate (the default
// action of a screen).
enum class ButtonStyle { plain, borderless, bordered, borderedProminent };

// A button: runs its action when a press ends on it. A disabled button draws faded
// and takes presses without acting on them.
class ButtonView final : public ModifierView {
public:
    ButtonView(ViewPtr label, std::function<void()> action, ButtonStyle style, bool disabled, std::string title);
    const char* kind() const override { return "button"; }
    Size measure(const Proposal& p, LayoutPass& pass) override;
    void place(const Rect& frame, LayoutPass& pass) override;
    void draw(Canvas& canvas) const override;
    const View* hitTest(Point p) const override;
    bool performTap() const override;
    bool isTappable() const override { return !disabled_; }
    bool isDisabled() const { return disabled_; }
    const std::string& title() const { return title_; }
    ButtonStyle style() const { return style_; }

protected:
    void describe(nlohmann::json& j) const override;

private:
    EdgeInsets insets() const;
    std::function<void()> action_;
    ButtonStyle style_;
    bool disabled_;
    std::string title_;
};

// A button with a text title in the style's colours (red for a destructive one).
ViewPtr button(std::string title, std::function<void()> action, ButtonStyle style = ButtonStyle::bordered,
               bool disabled = false, bool destructive = false);
// A button around any label (a symbol); the label brings its own colour.
ViewPtr button(ViewPtr label, std::function<void()> action, ButtonStyle style = ButtonStyle::borderless,
               bool disabled = false);

}  // namespace sivo::ui
