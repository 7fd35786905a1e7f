#include "platform/audio/HostTime.h"

#include <time.h>

#include <cmath>

namespace sivo {

std::uint64_t HostTime::now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * ticksPerSecond + static_cast<std::uint64_t>(ts.tv_nsec);
}

std::uint64_t HostTime::ticksForFrames(std::uint64_t frames, double sampleRate) {
    if (!(sampleRate > 0)) return 0;
    return static_cast<std::uint64_t>(std::llround(static_cast<double>(frames) * 1e9 / sampleRate));
}

}  // namespace sivo
