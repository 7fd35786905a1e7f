#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Geometry.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Event.h"
#include "platform/ui/ModifierViews.h"

namespace sivo::ui {

class HostingView;

// One row of a menu: a button with a title (red when destructive) and an optional
// symbol or picture (an application's icon) before it, a divider, or the header of
// a section (never chosen).
struct MenuItem {
    enum class Kind { button, divider, header };
    Kind kind = Kind::button;
    std::string title;
    bool destructive = false;
    // A symbol's name (SymbolArt); the titles of a menu with images line up after them.
    std::string image;
    // A picture drawn where a symbol would be, when there is no symbol.
    std::optional<Image> icon;
    std::function<void()> action;

    static MenuItem button(std::string title, std::function<void()> action, bool destructive = false);
    static MenuItem divider();
    static MenuItem header(std::string title);
};

// A menu drawn over a window's views, below (or, without room, above) an anchor
// and kept inside the window. While it is open it takes every event: a click on a
// button or Return chooses it and closes the menu, the arrow keys move the
// highlight, Escape or a click outside closes it without a choice.
class PopUpMenu {
public:
    PopUpMenu(std::vector<MenuItem> items, const Rect& anchor, Size window);

    const std::vector<MenuItem>& items() const { return items_; }
    const Rect& frame() const { return frame_; }
    Rect itemRect(std::size_t index) const;
    std::optional<std::size_t> highlighted() const { return highlighted_; }

    // What an event did: whether the menu closes, and the chosen item's action
    // (run by the window after the menu is gone).
    struct Outcome {
        bool close = false;
        std::function<void()> action;
    };
    Outcome handle(const Event& event);

    void draw(Canvas& canvas) const;
    nlohmann::json dump() const;

    static constexpr double kItemHeight = 22;
    static constexpr double kDividerHeight = 11;
    static constexpr double kHeaderHeight = 20;
    static constexpr double kImageSize = 13;
    static constexpr double kPadding = 5;

private:
    std::optional<std::size_t> buttonAt(Point p) const;
    void step(int direction);
    std::vector<MenuItem> items_;
    std::vector<double> tops_;
    Rect frame_;
    // Where the titles start: after the images' column when there is one.
    double textInset_ = 0;
    std::optional<std::size_t> highlighted_;
};

// A pull-down menu's button: shows its label and, when clicked, opens the menu of
// the items `items` makes at that moment, under the button.
class MenuButtonView final : public ModifierView {
public:
    using Items = std::function<std::vector<MenuItem>()>;
    MenuButtonView(ViewPtr label, Items items);
    const char* kind() const override { return "menuButton"; }
    void place(const Rect& frame, LayoutPass& pass) override;
    const View* hitTest(Point p) const override;
    bool performTap() const override;
    bool isTappable() const override { return true; }

private:
    Items items_;
    HostingView* host_ = nullptr;
};

ViewPtr menuButton(ViewPtr label, MenuButtonView::Items items);

// A context menu: a secondary click on the child opens the menu of the items
// `items` makes at that moment, at the pointer.
class ContextMenuView final : public ModifierView {
public:
    ContextMenuView(ViewPtr child, MenuButtonView::Items items);
    const char* kind() const override { return "contextMenu"; }
    void place(const Rect& frame, LayoutPass& pass) override;
    // Opens the menu at a window point; false without items or a window.
    bool open(Point p) const;

private:
    MenuButtonView::Items items_;
    HostingView* host_ = nullptr;
};

ViewPtr contextMenu(ViewPtr child, MenuButtonView::Items items);

}  // namespace sivo::ui
