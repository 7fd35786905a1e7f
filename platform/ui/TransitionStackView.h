#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/graphics/Animation.h"
#include "platform/ui/ModifierViews.h"

namespace sivo::ui {

// How a view comes and goes: it grows from `scale`, fades in from `opacity` and
// moves in from `offset` when it is inserted, and goes back to them when it is
// removed.
struct Transition {
    double scale = 1;
    double opacity = 0;
    UnitPoint anchor = UnitPoint::center();
    Vector offset{};
    static Transition opacityOnly() { return {}; }
};

// A child of a transition stack, with its transition. Its identity names it across
// rebuilds.
class TransitionView final : public ModifierView {
public:
    TransitionView(ViewPtr child, Transition transition);
    const char* kind() const override { return "transition"; }
    void place(const Rect& frame, LayoutPass& pass) override;
    void draw(Canvas& canvas) const override;
    const View* hitTest(Point p) const override;
    void collectAt(Point p, std::vector<const View*>& chain) const override;
    // Set by the stack before it places the view.
    void setPhase(bool appearing, bool leaving, const Animation& animation);
    // 1 when in place, 0 when fully inserted or removed away.
    double presence() const { return presence_; }
    bool isLeaving() const { return leaving_; }

protected:
    void describe(nlohmann::json& j) const override;

private:
    Transform transform() const;
    Transition transition_;
    bool appearing_ = false;
    bool leaving_ = false;
    Animation animation_{};
    double presence_ = 1;
};

// Children on top of each other (like a z-stack, z-indices honoured) that run their
// transitions when they come or go between rebuilds: a child whose identity is new
// is inserted, and one whose identity is gone stays drawn (taking no pointer
// events) while it is removed, both with the stack's animation of this update.
// Nothing runs the first time the stack is shown.
class TransitionStackView final : public View {
public:
    TransitionStackView(std::vector<ViewPtr> children, Alignment alignment, Animation animation);
    const char* kind() const override { return "transitionStack"; }
    Size measure(const Proposal& p, LayoutPass& pass) override;
    void place(const Rect& frame, LayoutPass& pass) override;
    void draw(Canvas& canvas) const override;
    // Children on their way out, drawn behind the others.
    const std::vector<ViewPtr>& leaving() const { return leaving_; }

protected:
    void describe(nlohmann::json& j) const override;

private:
    Alignment alignment_;
    Animation animation_;
    std::vector<ViewPtr> leaving_;
};

ViewPtr transition(ViewPtr child, Transition transition, std::string identity);
ViewPtr transitionStack(std::vector<ViewPtr> children, Alignment alignment, Animation animation);

}  // namespace sivo::ui
