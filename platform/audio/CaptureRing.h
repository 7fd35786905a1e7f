#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <semaphore>
#include <vector>

#include "platform/audio/AudioSource.h"

namespace sivo {

// The bounded buffer between a backend's thread (one writer) and the capture
// thread (one reader). All memory is taken at creation: a write copies into free
// slots and never allocates, locks or waits; what does not fit is refused. Each
// slot keeps the host time of its first frame.
class CaptureRing final : public FrameSink {
public:
    struct Slot {
        std::size_t frames = 0;
        std::optional<std::uint64_t> hostTime;
        const std::uint8_t* data = nullptr;
    };

    CaptureRing(CaptureFormat format, std::size_t slotFrames, std::size_t slotCount);

    std::size_t write(const void* frames, std::size_t frameCount, std::optional<std::uint64_t> hostTime) override;
    void finish() override;

    // Reader side. The oldest filled slot, or nothing; it stays valid until pop().
    std::optional<Slot> front() const;
    void pop();
    // Waits up to `seconds` for a write or the end of the stream.
    void waitForData(double seconds);
    // Wakes a waiting reader (to stop it).
    void wake();
    // The writer finished and every slot has been read.
    bool drained() const;
    // Frames refused because the reader fell behind.
    std::uint64_t droppedFrames() const { return dropped_.load(std::memory_order_relaxed); }

    const CaptureFormat& format() const { return format_; }

private:
    CaptureFormat format_;
    std::size_t bytesPerFrame_;
    std::size_t slotFrames_;
    std::vector<std::uint8_t> storage_;
    std::vector<std::size_t> frames_;
    std::vector<std::uint64_t> hostTimes_;
    std::vector<std::uint8_t> hasHostTime_;
    // Slots written (head) and read (tail), counted since creation.
    std::atomic<std::size_t> head_{0};
    std::atomic<std::size_t> tail_{0};
    std::atomic<bool> finished_{false};
    std::atomic<std::uint64_t> dropped_{0};
    // Raised once per batch of writes; the reader lowers it when it wakes.
    std::atomic<bool> pending_{false};
    std::binary_semaphore signal_{0};
    void signal();
};

}  // namespace sivo
