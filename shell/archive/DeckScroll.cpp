#include "shell/archive/DeckScroll.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/HostingView.h"

namespace sivo {

int DeckScroll::pageCount() const { return std::max(1, static_cast<int>(std::ceil(count / double(kPageSize)))); }

void DeckScroll::clamp() {
    const int target = std::min(pageCount() - 1, std::max(0, page));
    if (target != page) changePage(target, Animation::none());
}

void DeckScroll::shift(int delta) {
    const int target = std::min(pageCount() - 1, std::max(0, page + delta));
    if (target != page) changePage(target, shiftAnimation());
}

void DeckScroll::setPage(int target, const Animation& animation) {
    if (target != page) changePage(target, animation);
}

void DeckScroll::changePage(int target, const Animation& animation) {
    page = target;
    if (onPageChange) onPageChange(animation);
}

ui::HostingView* DeckScroll::hostWindow() const { return hostAlive_.expired() ? nullptr : host_; }

void DeckScroll::setHostWindow(ui::HostingView& host) {
    if (hostWindow() == &host) return;
    monitor_ = {};
    host_ = &host;
    hostAlive_ = host.lifetime();
    if (started_) install();
}

void DeckScroll::start() {
    if (started_) return;
    started_ = true;
    install();
}

void DeckScroll::install() {
    ui::HostingView* host = hostWindow();
    if (!host || monitor_.active()) return;
    std::weak_ptr<DeckScroll*> weak = self_;
    // The monitor belongs to that window, so it sees that window's events only.
    monitor_ = host->addLocalMonitor([weak](const ui::Event& event) {
        if (event.type != ui::Event::Type::scrollWheel) return false;
        auto self = weak.lock();
        if (!self || !*self || !(*self)->hostWindow() || !(*self)->hovering) return false;
        (*self)->consume(event);
        return true;
    });
}

void DeckScroll::stop() {
    started_ = false;
    monitor_ = {};
    flip.reset();
}

void DeckScroll::consume(const ui::Event& event) {
    if (const int step = flip.step(event)) shift(step);
}

}  // namespace sivo
