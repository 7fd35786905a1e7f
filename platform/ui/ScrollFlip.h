#pragma once

#include "platform/ui/Event.h"

namespace sivo::ui {

// Turns scroll events into page flips: a touchpad gesture flips once when its sum
// reaches ±20 points (however far it goes on), a wheel as soon as its lines reach
// ±1; inertial scrolling never flips. Scrolling up (positive deltas) goes back.
struct ScrollFlip {
    double accum = 0;
    bool gestureFired = false;

    static constexpr double kGestureThreshold = 20;
    static constexpr double kWheelThreshold = 1;

    // +1 for the next page, −1 for the previous one, 0 for none.
    int step(const Event& event);
    void reset() {
        accum = 0;
        gestureFired = false;
    }
};

}  // namespace sivo::ui
