#pragma once

#include <functional>
#include <memory>

#include "platform/base/MainLoop.h"

namespace sivo {

// A timer on MainLoop::main() that fires every `interval` seconds from start() until
// stop() or its destruction (animation frames, a once-a-second countdown). It is
// frame work: a waiting key goes first.
class RepeatingTimer {
public:
    explicit RepeatingTimer(double interval) : interval_(interval) {}
    ~RepeatingTimer();
    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;

    // Starts firing `tick`; a running timer only takes the new tick and keeps its beat.
    void start(std::function<void()> tick);
    void stop();
    bool isRunning() const { return control_ != nullptr; }
    double interval() const { return interval_; }

private:
    struct Control;
    static void schedule(const std::shared_ptr<Control>& control);
    double interval_;
    std::shared_ptr<Control> control_;
};

}  // namespace sivo
