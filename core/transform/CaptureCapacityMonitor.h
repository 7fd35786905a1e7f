#pragma once

#include <cstdint>

#include "core/transform/AudioFormat.h"
#include "platform/base/Result.h"

namespace sivo {

// Watches a running capture against the upload budget: warns once a lead before
// the limit and stops once just short of it. Each signal comes at most once.
class CaptureCapacityMonitor {
public:
    enum class Signal { ok, approachingLimit, reachedLimit };

    // An error when a mark is not a finite number inside 64-bit integers (NaN or
    // infinite leads, an absurd format) instead of converting it unchecked.
    static Result<CaptureCapacityMonitor> make(AudioFormat format, double warningLeadSeconds, double safetyLeadSeconds);

    // `byteCount` is the total of PCM bytes captured so far. The ceiling is tested
    // first, so one observation that crosses both marks stops.
    Signal observe(std::int64_t byteCount);

    std::int64_t approachingByteCount() const { return approachingByteCount_; }
    std::int64_t ceilingByteCount() const { return ceilingByteCount_; }
    bool warned() const { return warned_; }
    bool stopped() const { return stopped_; }

    bool operator==(const CaptureCapacityMonitor&) const = default;

private:
    CaptureCapacityMonitor(std::int64_t approaching, std::int64_t ceiling)
        : approachingByteCount_(approaching), ceilingByteCount_(ceiling) {}

    std::int64_t approachingByteCount_;
    std::int64_t ceilingByteCount_;
    bool warned_ = false;
    bool stopped_ = false;
};

}  // namespace sivo
