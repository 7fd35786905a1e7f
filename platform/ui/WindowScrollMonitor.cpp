#include "platform/ui/WindowScrollMonitor.h"

#include "platform/ui/HostingView.h"

namespace sivo::ui {

WindowScrollMonitor::WindowScrollMonitor(Handler handler)
    : handler_(std::move(handler)), self_(std::make_shared<WindowScrollMonitor*>(this)) {}

WindowScrollMonitor::~WindowScrollMonitor() { *self_ = nullptr; }

HostingView* WindowScrollMonitor::hostWindow() const { return hostAlive_.expired() ? nullptr : host_; }

void WindowScrollMonitor::setHostWindow(HostingView& host) {
    if (hostWindow() == &host) return;
    monitor_ = {};
    host_ = &host;
    hostAlive_ = host.lifetime();
    if (started_) install();
}

void WindowScrollMonitor::start() {
    if (started_) return;
    started_ = true;
    install();
}

void WindowScrollMonitor::stop() {
    started_ = false;
    monitor_ = {};
}

void WindowScrollMonitor::install() {
    HostingView* host = hostWindow();
    if (!host || monitor_.active()) return;
    std::weak_ptr<WindowScrollMonitor*> weak = self_;
    // A monitor of that window sees that window's events only.
    monitor_ = host->addLocalMonitor([weak](const Event& event) {
        if (event.type != Event::Type::scrollWheel) return false;
        auto self = weak.lock();
        WindowScrollMonitor* monitor = self ? *self : nullptr;
        if (!monitor || !monitor->started_ || !monitor->hostWindow() || !monitor->handler_) return false;
        return monitor->handler_(event);
    });
}

}  // namespace sivo::ui
