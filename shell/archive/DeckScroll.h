#pragma once

#include <functional>
#include <memory>

#include "platform/graphics/Animation.h"
#include "platform/ui/Event.h"
#include "platform/ui/ScrollFlip.h"
#include "platform/ui/WindowScrollMonitor.h"

namespace sivo {

// The archive deck's pager: the current page of six cards and the scroll-wheel and
// touchpad paging over the deck. While started and bound to the window that shows
// the deck, a local monitor of that window takes its wheel events whenever the
// pointer is over the deck area (`hovering`) and turns them into page steps; every
// other event passes unchanged. Main thread only.
class DeckScroll {
public:
    DeckScroll() = default;
    ~DeckScroll() { stop(); }
    DeckScroll(const DeckScroll&) = delete;
    DeckScroll& operator=(const DeckScroll&) = delete;

    static constexpr int kPageSize = 6;

    int page = 0;
    // Visible meetings, as the deck last handed them over.
    int count = 0;
    bool hovering = false;
    // The scroll summed so far and whether this gesture has turned a page.
    ui::ScrollFlip flip;

    // max(1, ⌈count / 6⌉).
    int pageCount() const;
    // Puts `page` into 0 … pageCount − 1 at once (no animation).
    void clamp();
    // Moves by `delta` pages within the ends, with the pager's spring; nothing at an end.
    void shift(int delta);
    // Sets the page with an animation (a page dot's click).
    void setPage(int target, const Animation& animation);

    // The monitor lives between start() and stop(); it is installed on the bound
    // window (now, or once one is bound).
    void start() { monitor_.start(); }
    void stop();
    bool isStarted() const { return monitor_.isStarted(); }
    bool isMonitoring() const { return monitor_.isMonitoring(); }
    // The window that shows the deck, kept weakly.
    void setHostWindow(ui::HostingView& host) { monitor_.setHostWindow(host); }
    ui::HostingView* hostWindow() const { return monitor_.hostWindow(); }

    // Told of every page change with the animation it runs in.
    std::function<void(const Animation&)> onPageChange;

    static Animation shiftAnimation() { return Animation::springResponse(0.42, 0.82); }
    static Animation dotAnimation() { return Animation::springResponse(0.4, 0.8); }

private:
    void consume(const ui::Event& event);
    void changePage(int target, const Animation& animation);

    // Takes the window's wheel events while the pointer is over the deck.
    ui::WindowScrollMonitor monitor_{[this](const ui::Event& event) {
        if (!hovering) return false;
        consume(event);
        return true;
    }};
};

}  // namespace sivo
