#include "platform/base/RepeatingTimer.h"

namespace sivo {

struct RepeatingTimer::Control {
    double interval = 0;
    std::function<void()> tick;
    LoopHandle handle;
};

RepeatingTimer::~RepeatingTimer() { stop(); }

void RepeatingTimer::start(std::function<void()> tick) {
    if (control_) {
        control_->tick = std::move(tick);
        return;
    }
    control_ = std::make_shared<Control>();
    control_->interval = interval_;
    control_->tick = std::move(tick);
    schedule(control_);
}

void RepeatingTimer::schedule(const std::shared_ptr<Control>& control) {
    std::weak_ptr<Control> weak = control;
    control->handle = MainLoop::main().postFrameAfter(control->interval, [weak] {
        auto strong = weak.lock();
        if (!strong) return;
        // The next firing is booked before the tick, so a tick that stops the timer
        // cancels it, and one that destroys the owner leaves nothing behind.
        schedule(strong);
        auto tick = strong->tick;
        if (tick) tick();
    });
}

void RepeatingTimer::stop() {
    if (!control_) return;
    control_->handle.cancel();
    control_->tick = nullptr;
    control_.reset();
}

}  // namespace sivo
