#pragma once

#include <functional>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "platform/graphics/Animation.h"
#include "platform/ui/View.h"

namespace sivo::ui {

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
    double resolve(const std::string& key, const Animated& a, double now, bool& animating);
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
