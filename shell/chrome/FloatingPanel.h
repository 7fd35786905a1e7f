#pragma once

#include <functional>
#include <memory>

#include "platform/base/Geometry.h"
#include "platform/graphics/Animation.h"
#include "platform/ui/ViewKit.h"
#include "platform/ui/WindowServer.h"

namespace sivo {

// The hosting view of the floating panels: a click acts at once instead of first
// activating the window.
class FirstMouseHostingView final : public ui::HostingView {
public:
    bool acceptsFirstMouse() const override { return true; }
};

// One small window that floats over other applications: a non-activating panel at
// the pop-up menu level on all spaces, hosting one view. It is placed near a caret
// rectangle, at a screen's lower centre or in its middle, glides with a spring and
// fades out without racing later shows. Main thread only.
class FloatingPanel {
public:
    // Makes the view anew; called on every show and whenever the view's inputs change
    // (hosting().rebuild()).
    using ViewBuilder = std::function<ui::ViewPtr()>;

    explicit FloatingPanel(ViewBuilder rootView);
    ~FloatingPanel();
    FloatingPanel(const FloatingPanel&) = delete;
    FloatingPanel& operator=(const FloatingPanel&) = delete;

    Panel& panel();
    const Panel& panel() const;
    FirstMouseHostingView& hosting();

    // Replace the view and place the panel (at its fitting size, rounded up).
    void showBottomCenter(ViewBuilder view, const Screen& screen);
    void showCentered(ViewBuilder view, const Screen& screen);
    void showNear(ViewBuilder view, const Rect& anchor);

    // Glide the panel, at its current size, with the spring.
    void glideNear(const Rect& anchor);
    void glideToBottomCenter(const Screen& screen);
    void glideTo(Point target);

    // Order out at once.
    void hide();
    // Fade to transparent over `duration`, then order out, unless a show, place, hide
    // or newer fade came in between.
    void fadeOutAndHide(double duration);

    // Stop any glide, void a pending fade, full alpha, set the frame, order front.
    void place(const Rect& frame);
    void place(Point origin, Size size) { place(Rect(origin, size)); }

    // The origin for a panel of `size` 6 points below the anchor, flipped above it
    // when below would leave the visible frame of the anchor's screen, and moved
    // sideways into that visible frame.
    static Point anchoredOrigin(Size size, const Rect& anchor);

    // One step of the glide's timer.
    void glideTick();
    bool isGliding() const;
    int fadeGeneration() const;

    static constexpr double kGlideEpsilon = 0.5;
    static Spring glideSpring() { return Spring{0.5, 0.3}; }

private:
    struct Impl;
    Size fittingSize();
    std::shared_ptr<Impl> impl_;
};

}  // namespace sivo
