#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/audio/CaptureFormat.h"
#include "platform/base/Result.h"

namespace sivo {

// Where a backend puts its frames. Called on the backend's own thread; never
// allocates and never blocks.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    // Copies up to `frameCount` frames in the format the backend opened with and
    // answers how many it took (fewer when its buffer is full). `hostTime` is the
    // host time of the first frame when the backend knows it.
    virtual std::size_t write(const void* frames, std::size_t frameCount, std::optional<std::uint64_t> hostTime) = 0;
    // The stream ended (a file ran out); nothing is written after this.
    virtual void finish() = 0;
};

// One capture backend: the PulseAudio default source, a WAV file, a synthetic signal.
class AudioSource {
public:
    virtual ~AudioSource() = default;
    // Looks up the input and answers the format it will deliver. A missing input
    // fails with a CaptureError (AudioCapture.h).
    virtual Result<CaptureFormat> open() = 0;
    // Starts delivering to `sink` from the backend's own thread.
    virtual Result<void> start(FrameSink& sink) = 0;
    // Stops; once it returns the sink is never called again. Harmless when stopped.
    virtual void stop() = 0;
};

}  // namespace sivo
