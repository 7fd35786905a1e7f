#include "core/keys/VoiceEscapeFilter.h"

namespace sivo {

void VoiceEscapeFilter::sessionBegan() {
    sessionActive_ = true;
    draining_ = false;
}

VoiceEscapeFilter::KeyDownAction VoiceEscapeFilter::keyDown() {
    // A held Escape stays swallowed, even once its session has ended.
    if (awaitingKeyUp_) return KeyDownAction::swallow;
    if (!sessionActive_) return KeyDownAction::pass;
    awaitingKeyUp_ = true;
    return KeyDownAction::swallowAndCancel;
}

VoiceEscapeFilter::KeyUpAction VoiceEscapeFilter::keyUp() {
    if (!awaitingKeyUp_) return KeyUpAction::pass;
    awaitingKeyUp_ = false;
    if (draining_) {
        draining_ = false;
        return KeyUpAction::swallowAndTeardown;
    }
    return KeyUpAction::swallow;
}

VoiceEscapeFilter::EndDisposition VoiceEscapeFilter::sessionEnded() {
    sessionActive_ = false;
    if (awaitingKeyUp_) {
        draining_ = true;
        return EndDisposition::drainThenTeardown;
    }
    return EndDisposition::teardownNow;
}

void VoiceEscapeFilter::reset() {
    sessionActive_ = false;
    awaitingKeyUp_ = false;
    draining_ = false;
}

}  // namespace sivo
