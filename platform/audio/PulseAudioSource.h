#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/audio/AudioSource.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace sivo {

// The microphone through PulseAudio: the server's default source, or a named one.
// The server is the one libpulse finds (PULSE_SERVER, the user's runtime folder).
// Frames are read as float at the source's own rate and channel count on
// PulseAudio's thread and handed to the sink there.
class PulseAudioSource final : public AudioSource {
public:
    explicit PulseAudioSource(std::string sourceName = {}) : requested_(std::move(sourceName)) {}
    ~PulseAudioSource() override;

    Result<CaptureFormat> open() override;
    Result<void> start(FrameSink& sink) override;
    void stop() override;

    // The source that open() found.
    const std::string& sourceName() const { return source_; }

    static constexpr double connectTimeoutSeconds = 3;

private:
    void disconnect();
    static void onRead(pa_stream* stream, std::size_t bytes, void* self);
    std::optional<std::uint64_t> captureTime(pa_stream* stream, std::uint64_t frameIndex) const;

    std::string requested_;
    std::string source_;
    CaptureFormat format_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    FrameSink* sink_ = nullptr;
    // Host times follow the frame count from an anchor, so that consecutive
    // buffers meet exactly instead of a frame apart or overlapping by one; the
    // anchor moves to the measured time when that strays further than
    // reanchorTicks (the server changed its latency, or the clocks drifted).
    // Touched on PulseAudio's thread.
    std::optional<std::uint64_t> anchorTime_;
    std::uint64_t framesSinceAnchor_ = 0;
    // Frames taken from the stream since it started (its read index).
    std::uint64_t framesRead_ = 0;

public:
    static constexpr std::uint64_t reanchorTicks = 2'000'000;
};

}  // namespace sivo
