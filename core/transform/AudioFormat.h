#pragma once

#include <cstdint>
#include <optional>

namespace sivo {

// Interleaved signed 16-bit little-endian PCM.
struct AudioFormat {
    std::int64_t sampleRate = 0;  // frames per second
    std::int64_t channels = 0;    // samples per frame

    // The format of voice capture: 16 kHz mono.
    static const AudioFormat pcm16kMono;

    // sampleRate × channels × 2; nothing when that does not fit in 64 bits.
    constexpr std::optional<std::int64_t> bytesPerSecond() const {
        std::int64_t samples = 0;
        std::int64_t bytes = 0;
        if (__builtin_mul_overflow(sampleRate, channels, &samples) || __builtin_mul_overflow(samples, 2, &bytes)) {
            return std::nullopt;
        }
        return bytes;
    }

    bool operator==(const AudioFormat&) const = default;
};

inline constexpr AudioFormat AudioFormat::pcm16kMono{16000, 1};

}  // namespace sivo
