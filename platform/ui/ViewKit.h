#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Animation.h"
#include "platform/graphics/Canvas.h"
#include "platform/base/Color.h"
#include "platform/base/Geometry.h"
#include "platform/graphics/Path.h"
#include "platform/graphics/TextLayout.h"

// A small declarative view kit. A view tree is built anew from values whenever its
// inputs change and handed to a HostingView, which measures it (fitting size), lays
// it out top-down (coordinates grow downward from the top-left corner), draws it on
// a Canvas, hit-tests clicks and dumps its layout. Animated properties keep their
// state in the host by position in the tree, so a rebuilt tree continues running
// animations, and change with an animation only when their key changes (an
// animation tied to a value).
namespace sivo::ui {

enum class HAlign { leading, center, trailing };
enum class VAlign { top, center, bottom, firstTextBaseline };

struct Alignment {
    HAlign h = HAlign::center;
    VAlign v = VAlign::center;
    static constexpr Alignment center() { return {HAlign::center, VAlign::center}; }
    static constexpr Alignment leading() { return {HAlign::leading, VAlign::center}; }
    static constexpr Alignment trailing() { return {HAlign::trailing, VAlign::center}; }
    static constexpr Alignment top() { return {HAlign::center, VAlign::top}; }
    static constexpr Alignment topLeading() { return {HAlign::leading, VAlign::top}; }
};

// A size offered to a view; an absent dimension asks for the view's ideal size.
struct Proposal {
    std::optional<double> width;
    std::optional<double> height;
};

// A number that animates: `value` is where it should be; when `key` differs from the
// key of the last layout, it moves there with `animation`, otherwise at once.
struct Animated {
    double value = 0;
    Animation animation{};
    double key = 0;
    static Animated fixed(double v) { return {v, Animation::none(), 0}; }
};

enum class ShapeKind { rectangle, roundedRectangle, capsule, circle, ellipse };

struct ShapeSpec {
    ShapeKind kind = ShapeKind::rectangle;
    double cornerRadius = 0;
    static ShapeSpec capsule() { return {ShapeKind::capsule, 0}; }
    static ShapeSpec rounded(double radius) { return {ShapeKind::roundedRectangle, radius}; }
    Path path(const Rect& r) const;
};

class HostingView;

// The state of one layout pass.
struct LayoutPass {
    HostingView* host = nullptr;
    double now = 0;
    // Set when any animated property has not yet reached its target.
    bool animating = false;
    // Resolves an animated property of the view at `path`.
    double resolve(const std::string& path, const char* property, const Animated& a);
};

class View;
using ViewPtr = std::shared_ptr<View>;

class View : public std::enable_shared_from_this<View> {
public:
    virtual ~View() = default;
    virtual const char* kind() const = 0;

    // The size this view takes for a proposal.
    virtual Size measure(const Proposal& proposal, LayoutPass& pass) = 0;
    // Takes `frame` (root coordinates) and places the children.
    virtual void place(const Rect& frame, LayoutPass& pass);
    virtual void draw(Canvas& canvas) const;
    // Distance from the top to the first text baseline, for a view of `size`.
    virtual std::optional<double> firstBaseline(Size size, LayoutPass& pass);
    // The topmost view that takes a click at `p` (root coordinates), if any.
    virtual const View* hitTest(Point p) const;
    // Runs the view's click action; false when it has none.
    virtual bool performTap() const { return false; }
    virtual bool isTappable() const { return false; }

    nlohmann::json dump() const;

    const Rect& frame() const { return frame_; }
    const std::vector<ViewPtr>& children() const { return children_; }
    const std::string& treePath() const { return path_; }
    // Depth-first search by kind (tests and dumps).
    std::vector<const View*> findAll(const std::string& kind) const;

protected:
    virtual void describe(nlohmann::json& /*j*/) const {}
    void assignPaths(const std::string& path);
    void drawChildren(Canvas& canvas) const;

    std::vector<ViewPtr> children_;
    Rect frame_;
    std::string path_;
    friend class HostingView;
};

// ---- Leaves ----

class TextView final : public View {
public:
    TextView(std::string text, Font font, Color color);
    const char* kind() const override { return "text"; }
    Size measure(const Proposal&, LayoutPass&) override;
    void draw(Canvas& canvas) const override;
    std::optional<double> firstBaseline(Size, LayoutPass&) override;
    const std::string& text() const { return text_; }
    const TextLayout& layout() const;

protected:
    void describe(nlohmann::json& j) const override;

private:
    std::string text_;
    Font font_;
    Color color_;
    mutable std::unique_ptr<TextLayout> layout_;
};

class ShapeView final : public View {
public:
    ShapeView(ShapeSpec shape, Color fill, std::optional<Color> stroke = std::nullopt, double lineWidth = 1);
    const char* kind() const override { return "shape"; }
    Size measure(const Proposal& p, LayoutPass&) override;
    void draw(Canvas& canvas) const override;

protected:
    void describe(nlohmann::json& j) const override;

private:
    ShapeSpec shape_;
    Color fill_;
    std::optional<Color> stroke_;
    double lineWidth_;
};

// A symbol drawn from a path of our own ("chevron.down", "chevron.up",
// "chevron.left", "chevron.right", "xmark", "checkmark"), stroked in a square box of
// the point size.
class SymbolView final : public View {
public:
    SymbolView(std::string name, double pointSize, FontWeight weight, Color color);
    const char* kind() const override { return "symbol"; }
    Size measure(const Proposal&, LayoutPass&) override;
    void draw(Canvas& canvas) const override;
    static bool isKnown(const std::string& name);

protected:
    void describe(nlohmann::json& j) const override;

private:
    std::string name_;
    double pointSize_;
    FontWeight weight_;
    Color color_;
};

// Custom drawing with the canvas's origin at the view's top-left corner.
class CanvasView final : public View {
public:
    using DrawFn = std::function<void(Canvas&, Size)>;
    CanvasView(DrawFn draw, Size ideal);
    const char* kind() const override { return "canvas"; }
    Size measure(const Proposal& p, LayoutPass&) override;
    void draw(Canvas& canvas) const override;

private:
    DrawFn draw_;
    Size ideal_;
};

class SpacerView final : public View {
public:
    explicit SpacerView(double minLength) : minLength_(minLength) {}
    const char* kind() const override { return "spacer"; }
    Size measure(const Proposal&, LayoutPass&) override { return {minLength_, minLength_}; }
    double minLength() const { return minLength_; }

private:
    double minLength_;
};

// The platform's glass material: a frosted, tinted shape with a soft shadow. Styles
// 0 (regular) and 1 (clear); private numbered variants are accepted (and drawn as the
// regular style) unless the view is made to refuse them, as older platforms do.
class GlassEffectView : public View {
public:
    const char* kind() const override { return "glass"; }
    Size measure(const Proposal& p, LayoutPass&) override;
    void draw(Canvas& canvas) const override;

    void setTintColor(std::optional<Color> tint) { tint_ = std::move(tint); }
    const std::optional<Color>& tintColor() const { return tint_; }
    void setStyle(int style) { style_ = style; }
    int style() const { return style_; }
    void setCornerRadius(double r) { cornerRadius_ = r; }
    double cornerRadius() const { return cornerRadius_; }
    // The private variant setting ("set_variant:" / "_variant").
    bool respondsToSetVariant() const { return answersVariant_; }
    void setVariant(int v) { variant_ = v; }
    std::optional<int> variant() const { return variant_; }
    void setRespondsToSetVariant(bool answers) { answersVariant_ = answers; }
    // An optional content view laid out in the glass's bounds.
    void setContentView(ViewPtr content);
    void place(const Rect& frame, LayoutPass& pass) override;

protected:
    void describe(nlohmann::json& j) const override;

private:
    std::optional<Color> tint_;
    int style_ = 0;
    double cornerRadius_ = 0;
    std::optional<int> variant_;
    bool answersVariant_ = true;
};

// ---- Containers ----

class StackView final : public View {
public:
    enum class Axis { horizontal, vertical };
    StackView(Axis axis, std::vector<ViewPtr> children, HAlign h, VAlign v, double spacing);
    const char* kind() const override { return axis_ == Axis::horizontal ? "hstack" : "vstack"; }
    Size measure(const Proposal& p, LayoutPass& pass) override;
    void place(const Rect& frame, LayoutPass& pass) override;
    std::optional<double> firstBaseline(Size size, LayoutPass& pass) override;

private:
    struct Slot {
        Size size;
        std::optional<double> baseline;
    };
    std::vector<Slot> layoutChildren(const Proposal& p, LayoutPass& pass, Size& total);
    Axis axis_;
    HAlign h_;
    VAlign v_;
    double spacing_;
};

class ZStackView final : public View {
public:
    ZStackView(std::vector<ViewPtr> children, Alignment alignment);
    const char* kind() const override { return "zstack"; }
    Size measure(const Proposal& p, LayoutPass& pass) override;
    void place(const Rect& frame, LayoutPass& pass) override;

private:
    Alignment alignment_;
};

class PaddingView final : public View {
public:
    PaddingView(ViewPtr child, EdgeInsets insets);
    const char* kind() const override { return "padding"; }
    Size measure(const Proposal& p, LayoutPass& pass) override;
    void place(const Rect& frame, LayoutPass& pass) override;
    std::optional<double> firstBaseline(Size size, LayoutPass& pass) override;

protected:
    void describe(nlohmann::json& j) const override;

private:
    EdgeInsets insets_;
};

struct FrameSpec {
    std::optional<double> width;
    std::optional<double> height;
    std::optional<double> minWidth;
    std::optional<double> minHeight;
    std::optional<double> maxWidth;  // infinity: as wide as offered
    std::optional<double> maxHeight;
    Alignment alignment = Alignment::center();

    // A fixed width and height (either may be absent: the content's own).
    static FrameSpec fixed(std::optional<double> width, std::optional<double> height,
                           Alignment alignment = Alignment::center()) {
        FrameSpec f;
        f.width = width;
        f.height = height;
        f.alignment = alignment;
        return f;
    }
};

class FrameView final : public View {
public:
    FrameView(ViewPtr child, FrameSpec sizing);
    const char* kind() const override { return "frame"; }
    Size measure(const Proposal& p, LayoutPass& pass) override;
    void place(const Rect& frame, LayoutPass& pass) override;
    std::optional<double> firstBaseline(Size size, LayoutPass& pass) override;

private:
    Size childSize(Size mine, LayoutPass& pass);
    FrameSpec sizing_;
};

// Base of single-child modifiers that keep the child's size.
class ModifierView : public View {
public:
    explicit ModifierView(ViewPtr child);
    Size measure(const Proposal& p, LayoutPass& pass) override;
    void place(const Rect& frame, LayoutPass& pass) override;
    std::optional<double> firstBaseline(Size size, LayoutPass& pass) override;
    const ViewPtr& content() const { return children_.front(); }
};

class OpacityView final : public ModifierView {
public:
    OpacityView(ViewPtr child, Animated opacity);
    const char* kind() const override { return "opacity"; }
    void place(const Rect& frame, LayoutPass& pass) override;
    void draw(Canvas& canvas) const override;
    const View* hitTest(Point p) const override;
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

// ---- Building ----

ViewPtr text(std::string text, Font font, Color color = Color::primary());
ViewPtr shape(ShapeSpec shape, Color fill);
ViewPtr symbol(std::string name, double pointSize, FontWeight weight, Color color);
ViewPtr canvas(CanvasView::DrawFn draw, Size ideal = {});
ViewPtr spacer(double minLength = 0);
ViewPtr hstack(std::vector<ViewPtr> children, VAlign alignment = VAlign::center, double spacing = 8);
ViewPtr vstack(std::vector<ViewPtr> children, HAlign alignment = HAlign::center, double spacing = 8);
ViewPtr zstack(std::vector<ViewPtr> children, Alignment alignment = Alignment::center());
ViewPtr padding(ViewPtr child, EdgeInsets insets);
ViewPtr frame(ViewPtr child, FrameSpec sizing);
ViewPtr opacity(ViewPtr child, Animated opacity);
ViewPtr scaleEffect(ViewPtr child, Animated scale, UnitPoint anchor = UnitPoint::center());
ViewPtr mask(ViewPtr child, ShapeSpec shape, AnimatedSize size, Alignment alignment = Alignment::center());
ViewPtr background(ViewPtr child, ViewPtr decoration, AnimatedSize size = {}, Alignment alignment = Alignment::center());
ViewPtr overlay(ViewPtr child, ViewPtr decoration, AnimatedSize size = {}, Alignment alignment = Alignment::center());
ViewPtr onTap(ViewPtr child, std::function<void()> action, ShapeSpec area = {});

// ---- Hosting ----

// Holds a view tree for a window: its root view (or a builder that makes it anew on
// rebuild()), its size, the state of its animations and the frame timer that runs
// while any of them moves.
class HostingView {
public:
    HostingView();
    virtual ~HostingView();
    HostingView(const HostingView&) = delete;
    HostingView& operator=(const HostingView&) = delete;

    void setRootView(ViewPtr root);
    void setRootBuilder(std::function<ViewPtr()> builder);
    // Builds the root anew from the builder and lays it out (inputs changed).
    void rebuild();
    const ViewPtr& rootView() const { return root_; }

    // The root's ideal size.
    Size fittingSize();
    void setFrameSize(Size size);
    Size frameSize() const { return size_; }
    // Lays the tree out at the current size and the loop's current time.
    void layout();

    void draw(Canvas& canvas) const;
    // A click at `p` (top-left coordinates): runs the topmost tap action.
    bool click(Point p);
    // Whether a click on an inactive window acts at once.
    virtual bool acceptsFirstMouse() const { return false; }

    nlohmann::json layoutDump() const;
    bool isAnimating() const { return animating_; }
    // Called after every layout (the window redraws).
    void setDisplayHandler(std::function<void()> handler) { onDisplay_ = std::move(handler); }

private:
    friend struct LayoutPass;
    struct State {
        AnimatedValue value;
        double key = 0;
        bool touched = false;
    };
    ViewPtr root_;
    std::function<ViewPtr()> builder_;
    Size size_;
    std::map<std::string, State> states_;
    bool animating_ = false;
    FrameTimer timer_;
    std::function<void()> onDisplay_;
};

}  // namespace sivo::ui
