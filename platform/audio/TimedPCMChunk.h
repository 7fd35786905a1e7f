#pragma once

#include <cstdint>
#include <vector>

namespace sivo {

// One converted microphone chunk of a meeting, with the host time of its first frame.
struct TimedPCMChunk {
    std::uint64_t hostTime = 0;       // HostTime ticks
    int sampleRate = 0;               // 48000 for every chunk of a meeting capture
    std::vector<std::uint8_t> pcm16;  // signed 16-bit mono, little-endian

    bool operator==(const TimedPCMChunk&) const = default;
};

}  // namespace sivo
