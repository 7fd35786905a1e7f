#pragma once

#include <limits>

namespace sivo {

// The voice key toggles a recording on every press. Modifier events bounce, so a
// press that comes too soon after the previous release is dropped. Times are
// seconds on the key events' monotonic clock.
struct VoiceKeyGesture {
    enum class Action { begin, end, none };

    double ghostWindow;
    double lastKeyUp = -std::numeric_limits<double>::infinity();

    explicit VoiceKeyGesture(double ghostWindow) : ghostWindow(ghostWindow) {}

    // What a press at `at` should do; nothing is stored.
    Action keyDown(double at, bool isRecording) const;
    // Remembers the release; a release never acts.
    Action keyUp(double at);

    bool operator==(const VoiceKeyGesture&) const = default;
};

}  // namespace sivo
