#pragma once

#include <cstdint>
#include <optional>

#include "core/transform/AudioFormat.h"
#include "core/transform/WAVEncoder.h"

namespace sivo {

// One recognition request carries at most 10 MiB of Base64 text; these are the
// limits that follow for the stages before it.
struct AudioUploadBudget {
    static constexpr std::int64_t base64ByteLimit = 10 * 1024 * 1024;
    // Base64 writes four characters for every three bytes.
    static constexpr std::int64_t wavByteLimit = base64ByteLimit / 4 * 3;
    static constexpr std::int64_t pcmByteLimit = wavByteLimit - static_cast<std::int64_t>(WAVEncoder::headerByteCount);

    // Seconds of audio in `format` that fit in one request; nothing for a format
    // with no positive byte rate that fits in 64 bits.
    static std::optional<double> captureSeconds(AudioFormat format);
};

}  // namespace sivo
