#pragma once

#include <cstdint>

namespace sivo {

// The common start instant of one recording's tracks: sample 0 of every track of
// the recording is this moment, so the tracks line up sample for sample.
struct MeetingAudioEpoch {
    std::uint64_t hostTime = 0;     // host clock ticks
    std::uint64_t nanoseconds = 0;  // the same instant in nanoseconds

    // The current host time.
    static MeetingAudioEpoch now();

    bool operator==(const MeetingAudioEpoch&) const = default;
};

}  // namespace sivo
