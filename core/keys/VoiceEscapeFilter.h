#pragma once

namespace sivo {

// Decides, for the voice Escape guard's event tap, what happens to each Escape
// event: one press cancels the voice session exactly once, neither its repeats nor
// its release reach the application, a release still pending when the session ends
// is swallowed before the tap goes, and outside a session Escape passes untouched.
class VoiceEscapeFilter {
public:
    enum class KeyDownAction { swallowAndCancel, swallow, pass };
    enum class KeyUpAction { swallow, swallowAndTeardown, pass };
    enum class EndDisposition { teardownNow, drainThenTeardown };

    void sessionBegan();
    KeyDownAction keyDown();
    KeyUpAction keyUp();
    EndDisposition sessionEnded();
    // The tap has been removed.
    void reset();

    bool isDraining() const { return draining_; }
    bool sessionActive() const { return sessionActive_; }
    bool awaitingKeyUp() const { return awaitingKeyUp_; }

    bool operator==(const VoiceEscapeFilter&) const = default;

private:
    bool sessionActive_ = false;
    bool awaitingKeyUp_ = false;
    bool draining_ = false;
};

}  // namespace sivo
