#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Geometry.h"
#include "platform/graphics/Animation.h"
#include "platform/graphics/Canvas.h"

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

// Where a box of `width` (`height`, `size`) starts inside `outer` under an alignment.
double alignX(HAlign h, const Rect& outer, double width);
double alignY(VAlign v, const Rect& outer, double height);
Rect aligned(const Alignment& a, const Rect& outer, Size size);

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
    // Where a view that appears starts from before it moves to `value` (an insertion
    // transition); absent: it appears at `value`.
    std::optional<double> initial{};
    static Animated fixed(double v) { return {v, Animation::none(), 0}; }
};

class HostingView;

// The state of one layout pass.
struct LayoutPass {
    HostingView* host = nullptr;
    double now = 0;
    // Set when any animated property has not yet reached its target.
    bool animating = false;
    // The part of the window a scroll view shows, while its content is placed (root
    // coordinates); lazy stacks build only the rows inside it.
    std::optional<Rect> viewport{};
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
    // Appends every view whose frame holds `p` and that the pointer can reach (not
    // faded out, masked or clipped away), outer views first. Hover, tooltips,
    // secondary clicks and the wheel look along this chain.
    virtual void collectAt(Point p, std::vector<const View*>& chain) const;
    // Appends the texts this view and those inside it show, in drawing order
    // (compact reports of visible panels).
    virtual void collectTexts(std::vector<std::string>& texts) const;

    nlohmann::json dump() const;

    const Rect& frame() const { return frame_; }
    const std::vector<ViewPtr>& children() const { return children_; }
    const std::string& treePath() const { return path_; }
    // A view with an identity keeps its tree position (and its animations' state)
    // by that name instead of its index among its siblings: a new identity is a new
    // view, which runs its insertion transition.
    void setIdentity(std::string identity) { identity_ = std::move(identity); }
    const std::string& identity() const { return identity_; }
    // Whether the view takes whatever width a row leaves it (wrapped text).
    virtual bool isFlexibleWidth() const { return false; }
    // Whether the view takes whatever height a column leaves it (a frame as tall as
    // offered).
    virtual bool isFlexibleHeight() const { return false; }
    // Depth-first search by kind (tests and dumps).
    std::vector<const View*> findAll(const std::string& kind) const;

protected:
    virtual void describe(nlohmann::json& /*j*/) const {}
    void assignPaths(const std::string& path);
    void assignPathsAlong(std::string& walk);
    // For views that make children during layout (lazy stacks).
    static void assignChildPath(View& child, const std::string& path) { child.assignPaths(path); }
    void collectChildrenAt(Point p, std::vector<const View*>& chain) const;
    void drawChildren(Canvas& canvas) const;
    // The children drawn into a layer of `opacity`, on a pixel canvas no larger than
    // what they draw: a layer otherwise spans all the clip allows (the whole window
    // when it is drawn whole), however small its content.
    void drawChildrenInLayer(Canvas& canvas, double opacity) const;
    // The same for a layer of any style (a gradient mask's).
    void drawChildrenInLayer(Canvas& canvas, const LayerStyle& style) const;

    std::vector<ViewPtr> children_;
    Rect frame_;
    std::string path_;
    std::string identity_;
    friend class HostingView;
};

// The view under an identity (see View::setIdentity).
ViewPtr id(ViewPtr view, std::string identity);

namespace detail {
// Layout dumps keep three decimals, so they compare across runs.
double round3(double v);
nlohmann::json rectJson(const Rect& r);
}  // namespace detail

}  // namespace sivo::ui
