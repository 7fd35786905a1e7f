#include "core/transform/CaptureCapacityMonitor.h"

#include <cmath>
#include <optional>

#include "core/transform/AudioUploadBudget.h"

namespace sivo {
namespace {

// Drops the fraction; nothing unless the value lies inside int64's range, where
// the conversion is defined.
std::optional<std::int64_t> truncatedInt64(double value) {
    if (!(value >= -0x1p63 && value < 0x1p63)) return std::nullopt;  // also NaN
    return static_cast<std::int64_t>(value);
}

Error outOfRange() { return Error{"audio", 2, "录音格式或提醒时长超出可计算的范围"}; }

}  // namespace

Result<CaptureCapacityMonitor> CaptureCapacityMonitor::make(AudioFormat format, double warningLeadSeconds,
                                                            double safetyLeadSeconds) {
    const auto rate = format.bytesPerSecond();
    if (!rate) return outOfRange();
    const double b = static_cast<double>(*rate);
    const double ceiling = static_cast<double>(AudioUploadBudget::pcmByteLimit) - safetyLeadSeconds * b;
    // The warning mark comes from the unrounded ceiling.
    const double approaching = ceiling - warningLeadSeconds * b;
    const auto ceilingCount = truncatedInt64(ceiling);
    const auto approachingCount = truncatedInt64(approaching);
    if (!ceilingCount || !approachingCount) return outOfRange();
    return CaptureCapacityMonitor(*approachingCount, *ceilingCount);
}

CaptureCapacityMonitor::Signal CaptureCapacityMonitor::observe(std::int64_t byteCount) {
    if (!stopped_ && byteCount >= ceilingByteCount_) {
        stopped_ = true;
        return Signal::reachedLimit;
    }
    // Once stopped, a warning to wrap up would come too late: chunks still in flight
    // after a jump past both marks must not raise it.
    if (!warned_ && !stopped_ && byteCount >= approachingByteCount_) {
        warned_ = true;
        return Signal::approachingLimit;
    }
    return Signal::ok;
}

}  // namespace sivo
