#pragma once

#include "platform/ui/ModifierViews.h"

namespace sivo::ui {

// Moves the child by an (animatable) offset after layout; its own frame stays where
// the layout put it, so neighbours do not move.
class OffsetView final : public ModifierView {
public:
    OffsetView(ViewPtr child, Animated dx, Animated dy);
    const char* kind() const override { return "offset"; }
    void place(const Rect& frame, LayoutPass& pass) override;
    Vector currentOffset() const { return current_; }

protected:
    void describe(nlohmann::json& j) const override;

private:
    Animated dx_, dy_;
    Vector current_;
};

// Takes all the space it is offered and puts the centre of the child (at its own
// size) at an (animatable) point measured from its top-left corner.
class PositionView final : public View {
public:
    PositionView(ViewPtr child, Animated x, Animated y);
    const char* kind() const override { return "position"; }
    Size measure(const Proposal& p, LayoutPass& pass) override;
    void place(const Rect& frame, LayoutPass& pass) override;
    Point currentPosition() const { return current_; }

protected:
    void describe(nlohmann::json& j) const override;

private:
    Animated x_, y_;
    Point current_;
};

// Draws the child only inside its frame, and takes the pointer only there.
class ClipView final : public ModifierView {
public:
    explicit ClipView(ViewPtr child);
    const char* kind() const override { return "clip"; }
    void draw(Canvas& canvas) const override;
    const View* hitTest(Point p) const override;
    void collectAt(Point p, std::vector<const View*>& chain) const override;
};

ViewPtr offset(ViewPtr child, Animated dx, Animated dy);
ViewPtr position(ViewPtr child, Animated x, Animated y);
ViewPtr clipped(ViewPtr child);

}  // namespace sivo::ui
