#include "platform/ui/ScrollFlip.h"

namespace sivo::ui {

int ScrollFlip::step(const Event& event) {
    if (event.momentumPhase != Event::Phase::none) return 0;
    const double dy = event.scrollingDeltaY;
    if (event.phase != Event::Phase::none) {
        if (event.phase == Event::Phase::began) reset();
        if (gestureFired) return 0;
        accum += dy;
        const int step = accum <= -kGestureThreshold ? 1 : accum >= kGestureThreshold ? -1 : 0;
        // The sum is kept until the next gesture begins: one flip per gesture.
        if (step != 0) gestureFired = true;
        return step;
    }
    accum += dy;
    const int step = accum <= -kWheelThreshold ? 1 : accum >= kWheelThreshold ? -1 : 0;
    if (step != 0) accum = 0;
    return step;
}

}  // namespace sivo::ui
