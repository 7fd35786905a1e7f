#pragma once

#include <functional>
#include <optional>

#include "platform/ui/ShapeView.h"
#include "platform/ui/View.h"

namespace sivo::ui {

// Base of single-child modifiers that keep the child's size.
class ModifierView : public View {
public:
    explicit ModifierView(ViewPtr child);
    Size measure(const Proposal& p, LayoutPass& pass) override;
    void place(const Rect& frame, LayoutPass& pass) override;
    std::optional<double> firstBaseline(Size size, LayoutPass& pass) override;
    bool isFlexibleWidth() const override { return children_.front()->isFlexibleWidth(); }
    bool isFlexibleHeight() const override { return children_.front()->isFlexibleHeight(); }
    const ViewPtr& content() const { return children_.front(); }
};

class OpacityView final : public ModifierView {
public:
    OpacityView(ViewPtr child, Animated opacity);
    const char* kind() const override { return "opacity"; }
    void place(const Rect& frame, LayoutPass& pass) override;
    void draw(Canvas& canvas) const override;
    const View* hitTest(Point p) const override;
    void collectAt(Point p, std::vector<const View*>& chain) const override;
    double currentOpacity() const { return current_; }

protected:
    void describe(nlohmann::json& j) const override;

private:
    Animated opacity_;
    double current_ = 1;
};

class ScaleView final : public ModifierView {
public:
    ScaleView(ViewPtr child, Animated scale, UnitPoint anchor);
    const char* kind() const override { return "scale"; }
    void place(const Rect& frame, LayoutPass& pass) override;
    void draw(Canvas& canvas) const override;
    const View* hitTest(Point p) const override;
    void collectAt(Point p, std::vector<const View*>& chain) const override;
    double currentScale() const { return current_; }

protected:
    void describe(nlohmann::json& j) const override;

private:
    Transform transform() const;
    Animated scale_;
    UnitPoint anchor_;
    double current_ = 1;
};

// A size that may animate; absent means the content's own size on that axis.
struct AnimatedSize {
    std::optional<Animated> width;
    std::optional<Animated> height;
};

// Shows the child only inside a shape of a given (animatable) size, aligned in the
// child's frame.
class MaskView final : public ModifierView {
public:
    MaskView(ViewPtr child, ShapeSpec shape, AnimatedSize size, Alignment alignment);
    const char* kind() const override { return "mask"; }
    void place(const Rect& frame, LayoutPass& pass) override;
    void draw(Canvas& canvas) const override;
    const View* hitTest(Point p) const override;
    void collectAt(Point p, std::vector<const View*>& chain) const override;
    const Rect& maskRect() const { return maskRect_; }

protected:
    void describe(nlohmann::json& j) const override;

private:
    ShapeSpec shape_;
    AnimatedSize size_;
    Alignment alignment_;
    Rect maskRect_;
};

// A view drawn behind (or above) the child at a given (animatable) size, aligned in
// the child's frame; it may reach beyond the child's bounds.
class DecorationView final : public ModifierView {
public:
    DecorationView(ViewPtr child, ViewPtr decoration, AnimatedSize size, Alignment alignment, bool above);
    const char* kind() const override { return above_ ? "overlay" : "background"; }
    void place(const Rect& frame, LayoutPass& pass) override;
    void draw(Canvas& canvas) const override;
    const View* hitTest(Point p) const override;

private:
    AnimatedSize size_;
    Alignment alignment_;
    bool above_;
};

class TapView final : public ModifierView {
public:
    TapView(ViewPtr child, std::function<void()> action, ShapeSpec area);
    const char* kind() const override { return "tap"; }
    const View* hitTest(Point p) const override;
    bool performTap() const override;
    bool isTappable() const override { return static_cast<bool>(action_); }

private:
    std::function<void()> action_;
    ShapeSpec area_;
};

// Draws the child through an affine transform of its own coordinates (origin at the
// anchor of its frame, the top-left corner unless given); the pointer reaches it
// through the same transform.
class TransformView final : public ModifierView {
public:
    TransformView(ViewPtr child, Transform transform, UnitPoint anchor = UnitPoint::topLeading());
    const char* kind() const override { return "transform"; }
    void draw(Canvas& canvas) const override;
    const View* hitTest(Point p) const override;
    void collectAt(Point p, std::vector<const View*>& chain) const override;

protected:
    void describe(nlohmann::json& j) const override;

private:
    Transform placed() const;
    Transform transform_;
    UnitPoint anchor_;
};

// The child's place in its z-stack's drawing order: higher lies in front; equal
// values keep the order the children were given in.
class ZIndexView final : public ModifierView {
public:
    ZIndexView(ViewPtr child, double zIndex) : ModifierView(std::move(child)), zIndex_(zIndex) {}
    const char* kind() const override { return "zIndex"; }
    double zIndex() const { return zIndex_; }

protected:
    void describe(nlohmann::json& j) const override;

private:
    double zIndex_;
};

// Shows the child through a linear gradient's opacity, its points given as unit
// points of the child's frame (a fade towards one corner).
class GradientMaskView final : public ModifierView {
public:
    GradientMaskView(ViewPtr child, std::vector<GradientStop> stops, UnitPoint start, UnitPoint end);
    const char* kind() const override { return "gradientMask"; }
    void draw(Canvas& canvas) const override;

protected:
    void describe(nlohmann::json& j) const override;

private:
    std::vector<GradientStop> stops_;
    UnitPoint start_, end_;
};

ViewPtr opacity(ViewPtr child, Animated opacity);
ViewPtr scaleEffect(ViewPtr child, Animated scale, UnitPoint anchor = UnitPoint::center());
ViewPtr mask(ViewPtr child, ShapeSpec shape, AnimatedSize size, Alignment alignment = Alignment::center());
ViewPtr background(ViewPtr child, ViewPtr decoration, AnimatedSize size = {},
                   Alignment alignment = Alignment::center());
ViewPtr overlay(ViewPtr child, ViewPtr decoration, AnimatedSize size = {}, Alignment alignment = Alignment::center());
ViewPtr onTap(ViewPtr child, std::function<void()> action, ShapeSpec area = {});
ViewPtr transformEffect(ViewPtr child, Transform transform);
// Turns the child by `degrees` (clockwise) about the anchor of its frame; its frame
// in the layout stays unturned.
ViewPtr rotationEffect(ViewPtr child, double degrees, UnitPoint anchor = UnitPoint::center());
ViewPtr zIndex(ViewPtr child, double z);
ViewPtr gradientMask(ViewPtr child, std::vector<GradientStop> stops, UnitPoint start, UnitPoint end);

}  // namespace sivo::ui
