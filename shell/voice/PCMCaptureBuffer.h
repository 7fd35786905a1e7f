#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "core/transform/AudioUploadBudget.h"
#include "core/transform/CaptureCapacityMonitor.h"

namespace sivo {

// The PCM of one dictation, shared by the capture thread (appending) and the
// main loop (taking it at the end), with the capacity monitor that turns its size
// into one warning and one limit signal. Everything is under one lock.
//
// The buffer never holds more than one upload's worth: the monitor's ceiling is a
// second short of it, but the capture goes on until the main loop acts on the
// limit signal, and a main loop held up for longer than that second would push
// the clip past what the recogniser accepts and lose the whole dictation. So the
// chunk that crosses the byte limit is cut there and later ones are dropped.
class PCMCaptureBuffer {
public:
    explicit PCMCaptureBuffer(CaptureCapacityMonitor monitor,
                              std::size_t byteLimit = static_cast<std::size_t>(AudioUploadBudget::pcmByteLimit));

    // Appends (as much as fits) and observes the new total with the monitor.
    CaptureCapacityMonitor::Signal append(std::span<const std::uint8_t> bytes);
    // The bytes so far; leaves the buffer empty.
    std::vector<std::uint8_t> take();
    std::size_t byteCount() const;
    std::size_t byteLimit() const { return byteLimit_; }
    CaptureCapacityMonitor monitor() const;

private:
    mutable std::mutex lock_;
    std::vector<std::uint8_t> buffer_;
    CaptureCapacityMonitor monitor_;
    std::size_t byteLimit_;
};

}  // namespace sivo
