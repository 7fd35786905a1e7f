#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/transform/AudioFormat.h"
#include "platform/base/Result.h"

namespace sivo {

// Wraps 16-bit PCM in the canonical 44-byte RIFF/WAVE header.
struct WAVEncoder {
    static constexpr std::size_t headerByteCount = 44;
    // Largest PCM byte count whose RIFF size (36 + n) fits in 32 bits.
    static constexpr std::uint64_t maxPCMByteCount = 0xFFFFFFFFull - 36;
    static constexpr std::int64_t maxChannels = 4095;  // channels × 16 fits in 16 bits

    // The header for `pcmByteCount` bytes of PCM; an error when a field would not
    // fit its width (negative or too large a rate or channel count, a byte rate or
    // size past 32 bits) instead of writing a wrapped value.
    static Result<std::array<std::uint8_t, headerByteCount>> header(std::uint64_t pcmByteCount, AudioFormat format);
    // The header followed by the PCM bytes unchanged.
    static Result<std::vector<std::uint8_t>> encode(std::span<const std::uint8_t> pcm16, AudioFormat format);
};

}  // namespace sivo
