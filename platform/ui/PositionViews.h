#pragma once

#include "platform/ui/ModifierViews.h"

namespace sivo::ui {

// Moves the child by an (animatable) offset after layout; its own frame stays where
// the layout put it, so neighbours do not move. `wholePoints`: the child stays laid
// out unmoved and is drawn (and hit) moved by the offset rounded to whole points, so
// that what it keeps as images is the same drawing wherever it moves and lands on
// the pixels it was kept for (within half a point of its place).
class OffsetView final : public ModifierView {
public:
    OffsetView(ViewPtr child, Animated dx, Animated dy, bool wholePoints = false);
    const char* kind() const override { return "offset"; }
    void place(const Rect& frame, LayoutPass& pass) override;
    void draw(Canvas& canvas) const override;
    const View* hitTest(Point p) const override;
    void collectAt(Point p, std::vector<const View*>& chain) const override;
    Vector currentOffset() const { return current_; }
    // What the drawing is moved by beyond the layout (whole points; none otherwise).
    Vector drawnOffset() const;

protected:
    void describe(nlohmann::json& j) const override;

private:
    Animated dx_, dy_;
    bool wholePoints_;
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
// An offset drawn by whole points (see OffsetView).
ViewPtr offsetByWholePoints(ViewPtr child, Animated dx, Animated dy);
ViewPtr position(ViewPtr child, Animated x, Animated y);
ViewPtr clipped(ViewPtr child);

}  // namespace sivo::ui
