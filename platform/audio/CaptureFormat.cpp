#include "platform/audio/CaptureFormat.h"

#include <cmath>
#include <cstdio>

namespace sivo {

std::string CaptureFormat::description() const {
    char rate[32];
    if (std::isfinite(sampleRate) && sampleRate == std::floor(sampleRate) && std::fabs(sampleRate) < 1e12) {
        std::snprintf(rate, sizeof rate, "%.0f", sampleRate);
    } else {
        std::snprintf(rate, sizeof rate, "%g", sampleRate);
    }
    return std::string(rate) + " Hz, " + std::to_string(channels) + " ch, " +
           (sampleType == SampleType::int16 ? "int16" : "float32");
}

}  // namespace sivo
