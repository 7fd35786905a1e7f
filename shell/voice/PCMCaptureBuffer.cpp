#include "shell/voice/PCMCaptureBuffer.h"

#include <algorithm>

namespace sivo {

PCMCaptureBuffer::PCMCaptureBuffer(CaptureCapacityMonitor monitor, std::size_t byteLimit)
    : monitor_(monitor), byteLimit_(byteLimit & ~std::size_t{1}) {}

CaptureCapacityMonitor::Signal PCMCaptureBuffer::append(std::span<const std::uint8_t> bytes) {
    std::lock_guard guard(lock_);
    const std::size_t room = byteLimit_ - std::min(byteLimit_, buffer_.size());
    const std::size_t taken = std::min(room, bytes.size());
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(taken));
    return monitor_.observe(static_cast<std::int64_t>(buffer_.size()));
}

std::vector<std::uint8_t> PCMCaptureBuffer::take() {
    std::lock_guard guard(lock_);
    std::vector<std::uint8_t> out;
    out.swap(buffer_);
    return out;
}

std::size_t PCMCaptureBuffer::byteCount() const {
    std::lock_guard guard(lock_);
    return buffer_.size();
}

CaptureCapacityMonitor PCMCaptureBuffer::monitor() const {
    std::lock_guard guard(lock_);
    return monitor_;
}

}  // namespace sivo
