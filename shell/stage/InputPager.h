#pragma once

#include <functional>

#include "platform/graphics/Animation.h"
#include "platform/ui/Event.h"
#include "platform/ui/ScrollFlip.h"
#include "platform/ui/WindowScrollMonitor.h"

namespace sivo {

// The pager of the drawn keyboard's pages: the current page, moved with a spring,
// and the scroll-wheel and touchpad paging of the settings window (one page per
// touchpad gesture). While started and bound to its window, a local monitor of that
// window takes every scroll event, asks the override first and turns the rest into
// page flips; events of other windows never reach it. The monitor is owned by the
// pager and goes with it. Main thread only.
class InputPager {
public:
    explicit InputPager(int pageCount);
    ~InputPager();
    InputPager(const InputPager&) = delete;
    InputPager& operator=(const InputPager&) = delete;

    int pageCount() const { return pageCount_; }
    int page() const { return page_; }
    // Grows with every page change; views key the page position's animation on it.
    int pageSerial() const { return serial_; }

    // Moves to page n (clamped) with the pager's spring; nothing when already there.
    void go(int n);

    // Installs the scroll monitor on the bound window (now, or once one is bound);
    // a second start() adds nothing.
    void start();
    // Removes it and forgets any half-summed scroll.
    void stop();
    bool isStarted() const { return monitor_.isStarted(); }
    bool isMonitoring() const { return monitor_.isMonitoring(); }

    // The window whose scroll events the pager takes, kept weakly.
    void setHostWindow(ui::HostingView& host) { monitor_.setHostWindow(host); }
    ui::HostingView* hostWindow() const { return monitor_.hostWindow(); }

    // Asked first for every scroll event taken; true keeps the pager from paging.
    std::function<bool(const ui::Event&)> scrollOverride;
    // Told of every page change with the animation it runs in.
    std::function<void(const Animation&)> onPageChange;

    // One scroll event turned into at most one flip.
    void consume(const ui::Event& event);

    static Animation pageAnimation() { return Animation::springResponse(0.5, 0.86); }

    // The scroll summed so far and whether this gesture has flipped.
    ui::ScrollFlip flip;

private:
    bool handle(const ui::Event& event);

    int pageCount_;
    int page_ = 0;
    int serial_ = 0;
    // Owned here: it leaves the window with the pager, stopped or not.
    ui::WindowScrollMonitor monitor_{[this](const ui::Event& event) { return handle(event); }};
};

}  // namespace sivo
