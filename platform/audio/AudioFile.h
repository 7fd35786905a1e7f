#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/base/Result.h"

namespace sivo {

// A linear-PCM audio file (Core Audio Format, WAVE, ...) over libsndfile, read and
// written as 16-bit signed interleaved samples whatever the file stores.
class AudioFile {
public:
    // Opens an existing file for reading.
    static Result<AudioFile> openForReading(const std::filesystem::path& path);

    struct WriteSettings {
        int sampleRate = 48000;
        int channels = 1;
        // Rewrites the header after every write, so that a writer killed mid-way
        // leaves a file that reads up to its last write.
        bool keepHeaderCurrent = false;
    };
    // Creates (or truncates) `path` for writing 16-bit PCM. The container follows
    // `containerOf`'s extension (".caf" Core Audio Format, ".wav" WAVE); by default
    // that is `path` itself, but a temporary sibling names its target there.
    static Result<AudioFile> createForWriting(const std::filesystem::path& path, WriteSettings settings,
                                              const std::filesystem::path& containerOf = {});

    AudioFile(AudioFile&&) noexcept;
    AudioFile& operator=(AudioFile&&) noexcept;
    ~AudioFile();

    int sampleRate() const { return sampleRate_; }
    int channels() const { return channels_; }
    // Frames in the file (for a file being written: frames written so far).
    std::int64_t length() const { return length_; }
    std::int64_t position() const { return position_; }

    // Reads up to `frames` frames into `into` (frames × channels samples); the
    // number read, 0 at the end.
    Result<std::int64_t> read(std::int16_t* into, std::int64_t frames);
    Result<void> write(const std::int16_t* samples, std::int64_t frames);
    // Finishes the header and closes; later calls fail. The destructor closes too,
    // ignoring errors.
    Result<void> close();

private:
    struct Handle;
    AudioFile(std::unique_ptr<Handle> handle, int sampleRate, int channels, std::int64_t length);

    std::unique_ptr<Handle> handle_;
    int sampleRate_ = 0;
    int channels_ = 0;
    std::int64_t length_ = 0;
    std::int64_t position_ = 0;
};

}  // namespace sivo
