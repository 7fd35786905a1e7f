#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/base/Result.h"

namespace sivo {

// Reads any audio file FFmpeg can open (M4A, CAF, WAVE, ...) as interleaved 32-bit
// float samples at the file's own rate and channel count.
class AudioFileDecoder {
public:
    static Result<AudioFileDecoder> open(const std::filesystem::path& path);

    AudioFileDecoder(AudioFileDecoder&&) noexcept;
    AudioFileDecoder& operator=(AudioFileDecoder&&) noexcept;
    ~AudioFileDecoder();

    int sampleRate() const;
    int channels() const;
    // Frames the container announces (0 when it does not say); decoding may yield a
    // few more or fewer.
    std::int64_t announcedLength() const;

    // Decodes up to `frames` frames into `into` (frames × channels floats); the
    // number decoded, 0 at the end of the stream.
    Result<std::int64_t> read(float* into, std::int64_t frames);

    // Keeps FFmpeg's log to errors, once per process.
    static void quietFFmpeg();

private:
    struct State;
    explicit AudioFileDecoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace sivo
