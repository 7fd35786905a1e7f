#include "core/keys/TranslateKeyGesture.h"

namespace sivo {

void TranslateKeyGesture::keyDown(double at) {
    if (const auto* first = std::get_if<FirstUp>(&state_); first && at - first->downAt <= doubleWindow) {
        state_ = SecondDown{first->downAt, at};
        return;
    }
    // Also a press seen while another is still down starts over: its release was lost.
    state_ = FirstDown{at};
}

TranslateKeyGesture::Action TranslateKeyGesture::keyUp(double at) {
    const double previousUp = lastKeyUp;
    lastKeyUp = at;

    if (const auto* down = std::get_if<FirstDown>(&state_)) {
        const double d = down->at;
        if (at - d > tapWindow) {
            state_ = Idle{};
        } else if (at - d < ghostWindow && d - previousUp < ghostWindow) {
            state_ = Idle{};
        } else {
            state_ = FirstUp{d};
        }
        return Action::none;
    }
    if (const auto* second = std::get_if<SecondDown>(&state_)) {
        const double d = second->firstDownAt;
        const double c = second->at;
        if (at - c > tapWindow) {
            state_ = Idle{};
            return Action::none;
        }
        if (at - c < ghostWindow && c - previousUp < ghostWindow) {
            // A bounce of the key leaves the first tap standing.
            state_ = FirstUp{d};
            return Action::none;
        }
        state_ = Idle{};
        return Action::fire;
    }
    state_ = Idle{};
    return Action::none;
}

}  // namespace sivo
