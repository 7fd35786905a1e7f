#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/AudioSource.h"
#include "platform/audio/MicrophoneAuthorization.h"
#include "platform/audio/TimedPCMChunk.h"
#include "platform/base/Result.h"

namespace sivo {

// The microphone: a backend feeds a bounded buffer from its own thread; the
// capture thread takes 4096-frame buffers from it, converts each to 16-bit mono
// PCM at the rate the caller picked and hands it to the caller's callback there
// (16 kHz for voice input, 48 kHz with host times for meetings). Start and stop
// on the main thread; the callbacks run on the capture thread, never on the main
// loop. Every start makes a fresh backend and converter.
class AudioCapture {
public:
    // A failure to find or convert the input; its message is shown as it is.
    // As an Error it has domain "audioCapture" and code 0.
    struct CaptureError {
        static constexpr std::string_view errorDomain = "audioCapture";
        std::string description;
        Error toError() const { return Error{std::string(errorDomain), 0, description}; }
        static std::optional<CaptureError> from(const Error& error);
    };

    using ChunkHandler = std::function<void(const std::vector<std::uint8_t>& pcm16)>;
    using MeetingChunkHandler = std::function<void(TimedPCMChunk chunk)>;
    using SourceFactory = std::function<std::unique_ptr<AudioSource>()>;

    static constexpr std::size_t tapFrames = 4096;
    static constexpr double voiceSampleRate = 16000;
    static constexpr double meetingSampleRate = 48000;
    static constexpr const char* noMicrophoneMessage = "没有麦克风：请接入音频输入设备后重试";

    // The backend SIVO_AUDIO_SOURCE names, looked up at every start.
    AudioCapture();
    explicit AudioCapture(SourceFactory makeSource);
    ~AudioCapture();
    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;

    // Voice input: 16 kHz. Already running: returns at once without error and
    // keeps feeding the earlier callback.
    Result<void> start(ChunkHandler onChunk);
    // Meetings: 48 kHz; each chunk carries the host time of its first frame (the
    // time of delivery when the backend gave none).
    Result<void> startMeeting(MeetingChunkHandler onChunk);
    // Harmless when stopped. Once it returns no callback runs.
    void stop();
    bool isRunning() const { return engine_ != nullptr; }
    // Frames the capture thread lost because it fell behind the backend.
    std::uint64_t droppedFrames() const;

    static MicrophoneAuthorization::Status authorizationStatus();
    // Asks for the microphone. The answer arrives on the main loop as a new task:
    // `then()` when granted, `onDenied("麦克风权限被拒")` when refused.
    static void requestAccess(std::function<void()> then, std::function<void(const std::string&)> onDenied);

    static Error noMicrophone() { return CaptureError{noMicrophoneMessage}.toError(); }

private:
    struct Engine;
    Result<void> start(double sampleRate, std::function<void(std::vector<std::uint8_t>, std::uint64_t)> onChunk);

    SourceFactory makeSource_;
    std::unique_ptr<Engine> engine_;
};

}  // namespace sivo
