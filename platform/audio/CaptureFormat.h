#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace sivo {

// The sample layout a capture backend delivers: interleaved frames of `channels`
// samples, in the machine's byte order.
enum class SampleType { int16, float32 };

struct CaptureFormat {
    double sampleRate = 0;
    int channels = 0;
    SampleType sampleType = SampleType::float32;

    std::size_t bytesPerSample() const { return sampleType == SampleType::int16 ? 2 : 4; }
    std::size_t bytesPerFrame() const {
        return bytesPerSample() * static_cast<std::size_t>(channels > 0 ? channels : 0);
    }
    // "48000 Hz, 2 ch, float32", as error messages show it.
    std::string description() const;

    bool operator==(const CaptureFormat&) const = default;
};

// One buffer of captured frames, not owned. `hostTime` is the host time of the
// first frame when the backend knows it.
struct PCMBuffer {
    CaptureFormat format;
    const void* data = nullptr;
    std::size_t frameLength = 0;
    std::optional<std::uint64_t> hostTime;
};

}  // namespace sivo
