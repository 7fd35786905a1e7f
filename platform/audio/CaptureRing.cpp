#include "platform/audio/CaptureRing.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/audio/HostTime.h"

namespace sivo {

CaptureRing::CaptureRing(CaptureFormat format, std::size_t slotFrames, std::size_t slotCount)
    : format_(format),
      bytesPerFrame_(format.bytesPerFrame()),
      slotFrames_(std::max<std::size_t>(1, slotFrames)),
      storage_(std::max<std::size_t>(1, slotCount) * slotFrames_ * bytesPerFrame_),
      frames_(std::max<std::size_t>(1, slotCount)),
      hostTimes_(frames_.size()),
      hasHostTime_(frames_.size()) {}

std::size_t CaptureRing::write(const void* frames, std::size_t frameCount, std::optional<std::uint64_t> hostTime) {
    if (!frames || frameCount == 0 || finished_.load(std::memory_order_relaxed)) return 0;
    const auto* bytes = static_cast<const std::uint8_t*>(frames);
    const std::size_t slots = frames_.size();
    std::size_t head = head_.load(std::memory_order_relaxed);
    std::size_t taken = 0;
    while (taken < frameCount) {
        if (head - tail_.load(std::memory_order_acquire) >= slots) break;  // full
        const std::size_t index = head % slots;
        const std::size_t n = std::min(slotFrames_, frameCount - taken);
        std::memcpy(storage_.data() + index * slotFrames_ * bytesPerFrame_, bytes + taken * bytesPerFrame_,
                    n * bytesPerFrame_);
        frames_[index] = n;
        hasHostTime_[index] = hostTime.has_value();
        hostTimes_[index] = hostTime ? *hostTime + HostTime::ticksForFrames(taken, format_.sampleRate) : 0;
        ++head;
        head_.store(head, std::memory_order_release);
        taken += n;
    }
    if (taken < frameCount) dropped_.fetch_add(frameCount - taken, std::memory_order_relaxed);
    if (taken > 0) signal();
    return taken;
}

void CaptureRing::finish() {
    finished_.store(true, std::memory_order_release);
    signal();
}

std::optional<CaptureRing::Slot> CaptureRing::front() const {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail == head_.load(std::memory_order_acquire)) return std::nullopt;
    const std::size_t index = tail % frames_.size();
    Slot slot;
    slot.frames = frames_[index];
    if (hasHostTime_[index]) slot.hostTime = hostTimes_[index];
    slot.data = storage_.data() + index * slotFrames_ * bytesPerFrame_;
    return slot;
}

void CaptureRing::pop() {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail != head_.load(std::memory_order_acquire)) tail_.store(tail + 1, std::memory_order_release);
}

void CaptureRing::signal() {
    if (!pending_.exchange(true, std::memory_order_acq_rel)) signal_.release();
}

void CaptureRing::waitForData(double seconds) {
    if (signal_.try_acquire_for(std::chrono::duration<double>(seconds)))
        pending_.store(false, std::memory_order_release);
}

void CaptureRing::wake() { signal(); }

bool CaptureRing::drained() const {
    return finished_.load(std::memory_order_acquire) &&
           tail_.load(std::memory_order_relaxed) == head_.load(std::memory_order_acquire);
}

}  // namespace sivo
