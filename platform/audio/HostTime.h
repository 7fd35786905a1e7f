#pragma once

#include <cstdint>

namespace sivo {

// The host clock of audio time stamps: CLOCK_MONOTONIC in nanoseconds.
struct HostTime {
    HostTime() = delete;

    static std::uint64_t now();
    static constexpr std::uint64_t ticksPerSecond = 1'000'000'000;
    // The ticks `frames` frames take at `sampleRate`.
    static std::uint64_t ticksForFrames(std::uint64_t frames, double sampleRate);
    // Ticks as nanoseconds (the same on this clock).
    static constexpr std::uint64_t toNanoseconds(std::uint64_t ticks) { return ticks; }
};

}  // namespace sivo
