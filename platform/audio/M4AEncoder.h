#pragma once

#include <filesystem>

#include "platform/base/Result.h"

namespace sivo {

// Compresses an audio file into AAC in an MPEG-4 audio file (".m4a").
struct M4AEncoder {
    // Reads `source` with AudioFileDecoder and writes `target` (created or
    // truncated; the caller decides where it lives until it is whole). Keeps the
    // source's rate when AAC has it (else 48 kHz) and its channels (at most two).
    // Fails when the source yields no audio frame: a file without audio is no stem.
    static Result<void> encode(const std::filesystem::path& source, const std::filesystem::path& target);
};

}  // namespace sivo
