#include "shell/stage/InputPager.h"

#include <algorithm>

#include "platform/ui/HostingView.h"

namespace sivo {

InputPager::InputPager(int pageCount)
    : pageCount_(std::max(pageCount, 1)), self_(std::make_shared<InputPager*>(this)) {}

// The monitor is a member: it leaves the window with the pager, stopped or not.
InputPager::~InputPager() { *self_ = nullptr; }

void InputPager::go(int n) {
    const int target = std::clamp(n, 0, pageCount_ - 1);
    if (target == page_) return;
    page_ = target;
    ++serial_;
    if (onPageChange) onPageChange(pageAnimation());
}

ui::HostingView* InputPager::hostWindow() const { return hostAlive_.expired() ? nullptr : host_; }

void InputPager::setHostWindow(ui::HostingView& host) {
    if (hostWindow() == &host) return;
    monitor_ = {};
    host_ = &host;
    hostAlive_ = host.lifetime();
    if (started_) install();
}

void InputPager::start() {
    if (started_) return;
    started_ = true;
    install();
}

void InputPager::install() {
    ui::HostingView* host = hostWindow();
    if (!host || monitor_.active()) return;
    std::weak_ptr<InputPager*> weak = self_;
    // A monitor of that window sees that window's events only.
    monitor_ = host->addLocalMonitor([weak](const ui::Event& event) {
        if (event.type != ui::Event::Type::scrollWheel) return false;
        auto self = weak.lock();
        InputPager* pager = self ? *self : nullptr;
        if (!pager || !pager->started_ || !pager->hostWindow()) return false;
        if (pager->scrollOverride && pager->scrollOverride(event)) return true;
        pager->consume(event);
        return true;
    });
}

void InputPager::stop() {
    started_ = false;
    monitor_ = {};
    flip.reset();
}

void InputPager::consume(const ui::Event& event) {
    if (const int step = flip.step(event)) go(page_ + step);
}

}  // namespace sivo
