#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/ui/ModifierViews.h"

namespace sivo::ui {

// Told true when the pointer comes over the child and false when it leaves.
class HoverView final : public ModifierView {
public:
    HoverView(ViewPtr child, std::function<void(bool)> action);
    const char* kind() const override { return "hover"; }
    void hover(bool inside) const {
        if (action_) action_(inside);
    }

private:
    std::function<void(bool)> action_;
};

// Told where the pointer is over the child, in the child's own coordinates (origin
// at its frame's top-left corner), on every move inside it, and nothing once it
// leaves.
class PointerTrackingView final : public ModifierView {
public:
    PointerTrackingView(ViewPtr child, std::function<void(std::optional<Point>)> action);
    const char* kind() const override { return "pointerTracking"; }
    void track(std::optional<Point> windowPoint) const;

private:
    std::function<void(std::optional<Point>)> action_;
};

// Where a drag stands: where it started and where the pointer is (window
// coordinates).
struct DragValue {
    Point start;
    Point location;
    Vector translation() const { return {location.x - start.x, location.y - start.y}; }
};

// A primary-button drag over the child: `changed` on every move while the button is
// down, `ended` when it comes up.
class DragView final : public ModifierView {
public:
    DragView(ViewPtr child, std::function<void(const DragValue&)> changed, std::function<void(const DragValue&)> ended);
    const char* kind() const override { return "drag"; }
    const View* hitTest(Point p) const override;
    void changed(const DragValue& v) const {
        if (changed_) changed_(v);
    }
    void ended(const DragValue& v) const {
        if (ended_) ended_(v);
    }

private:
    std::function<void(const DragValue&)> changed_;
    std::function<void(const DragValue&)> ended_;
};

// A secondary (right-button or control-) click on the child, with its location.
class SecondaryClickView final : public ModifierView {
public:
    SecondaryClickView(ViewPtr child, std::function<void(Point)> action);
    const char* kind() const override { return "secondaryClick"; }
    void click(Point p) const {
        if (action_) action_(p);
    }

private:
    std::function<void(Point)> action_;
};

// The help text a window shows as a tooltip while the pointer rests on the child.
class HelpView final : public ModifierView {
public:
    HelpView(ViewPtr child, std::string text);
    const char* kind() const override { return "help"; }
    const std::string& text() const { return text_; }

protected:
    void describe(nlohmann::json& j) const override;

private:
    std::string text_;
};

// The child takes no pointer events at all when `enabled` is false (it still draws).
class HitTestingView final : public ModifierView {
public:
    HitTestingView(ViewPtr child, bool enabled);
    const char* kind() const override { return "hitTesting"; }
    const View* hitTest(Point p) const override;
    void collectAt(Point p, std::vector<const View*>& chain) const override;

protected:
    void describe(nlohmann::json& j) const override;

private:
    bool enabled_;
};

ViewPtr onHover(ViewPtr child, std::function<void(bool)> action);
ViewPtr onContinuousHover(ViewPtr child, std::function<void(std::optional<Point>)> action);
ViewPtr onDrag(ViewPtr child, std::function<void(const DragValue&)> changed,
               std::function<void(const DragValue&)> ended = nullptr);
ViewPtr onSecondaryClick(ViewPtr child, std::function<void(Point)> action);
ViewPtr help(ViewPtr child, std::string text);
ViewPtr allowsHitTesting(ViewPtr child, bool enabled);

}  // namespace sivo::ui
