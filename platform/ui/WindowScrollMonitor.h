#pragma once

#include <functional>
#include <memory>

#include "platform/base/Subscription.h"
#include "platform/ui/Event.h"

namespace sivo::ui {

class HostingView;

// A local monitor of one window's scroll-wheel and touchpad events, as pagers use it:
// installed while started and bound to a window (now, or once one is bound), kept
// weakly on that window, and removed by stop() or with this object, so it never
// outlives its owner. The handler returns true to swallow an event. Main thread only.
class WindowScrollMonitor {
public:
    using Handler = std::function<bool(const Event&)>;

    explicit WindowScrollMonitor(Handler handler);
    ~WindowScrollMonitor();
    WindowScrollMonitor(const WindowScrollMonitor&) = delete;
    WindowScrollMonitor& operator=(const WindowScrollMonitor&) = delete;

    void start();
    void stop();
    bool isStarted() const { return started_; }
    bool isMonitoring() const { return monitor_.active(); }

    void setHostWindow(HostingView& host);
    HostingView* hostWindow() const;

private:
    void install();

    Handler handler_;
    bool started_ = false;
    HostingView* host_ = nullptr;
    std::weak_ptr<const void> hostAlive_;
    Subscription monitor_;
    // Lets an event already being dispatched reach the handler only while it exists.
    std::shared_ptr<WindowScrollMonitor*> self_;
};

}  // namespace sivo::ui
