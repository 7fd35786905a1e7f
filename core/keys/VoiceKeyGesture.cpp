#include "core/keys/VoiceKeyGesture.h"

namespace sivo {

VoiceKeyGesture::Action VoiceKeyGesture::keyDown(double at, bool isRecording) const {
    if (at - lastKeyUp >= ghostWindow) return isRecording ? Action::end : Action::begin;
    return Action::none;
}

VoiceKeyGesture::Action VoiceKeyGesture::keyUp(double at) {
    lastKeyUp = at;
    return Action::none;
}

}  // namespace sivo
