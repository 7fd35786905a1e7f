#pragma once

#include <filesystem>
#include <string>

#include "core/meeting/MeetingManifest.h"
#include "platform/base/Result.h"

namespace sivo {

// The file conversions of the meeting pipeline. Every conversion writes beside its
// target and renames only a whole result over it, so a run killed half-way never
// leaves a truncated file that a later run would take for the real thing.
struct MeetingAudioFiles {
    // Compresses an audio file into an M4A (AAC) file. Fails when the source
    // holds no audio frame.
    static Result<void> encodeM4A(const std::filesystem::path& from, const std::filesystem::path& to);
    // Decodes any readable audio file into 16-bit mono 48 kHz PCM (the container
    // by the target's extension, Core Audio Format for ".caf").
    static Result<void> decodePCM(const std::filesystem::path& from, const std::filesystem::path& to);
    // SHA-256 of the file's bytes, 64 lower-case hexadecimal digits; reads 1 MiB at a time.
    static Result<std::string> sha256(const std::filesystem::path& file);
    // The manifest entry of a stem file. The name is the source's permanent one
    // ("麦克风.m4a", "电脑声音.m4a") whatever file `url` is.
    static Result<MeetingStem> stem(MeetingAudioSource source, const std::filesystem::path& url);

    static constexpr int sampleRate = 48000;
};

}  // namespace sivo
