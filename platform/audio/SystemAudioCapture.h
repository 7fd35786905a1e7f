#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/AudioHardware.h"
#include "platform/audio/TimedPCMChunk.h"
#include "platform/base/Result.h"
#include "platform/base/SerialQueue.h"

namespace sivo {

// What the computer itself plays (the far side of an online meeting), for the
// meeting recorder: a process tap over every process's output, wrapped in a private
// aggregate device, whose I/O procedure runs on a serial queue of this object's
// own. Each buffer is converted to 16-bit mono at 48 kHz and handed on with its
// host time. The computer keeps playing aloud. Start and tear down on the main
// thread; chunks arrive on the I/O queue.
class SystemAudioCapture {
public:
    // A failure of the start; its text is shown to the user as it is. As an Error it
    // has domain "systemAudioCapture" and code 0.
    struct CaptureError {
        static constexpr std::string_view errorDomain = "systemAudioCapture";
        std::string description;
        Error toError() const { return Error{std::string(errorDomain), 0, description}; }
    };

    using ChunkHandler = std::function<void(TimedPCMChunk chunk)>;

    static constexpr double meetingSampleRate = 48000;
    static constexpr const char* ioQueueLabel = "sivo.meeting.system-tap";
    static constexpr const char* tapName = "Sivo 会议纪要";
    static constexpr const char* aggregateDeviceName = "Sivo 会议纪要聚合设备";

    // The shared hardware layer unless one is given.
    explicit SystemAudioCapture(std::shared_ptr<AudioHardware> hardware = nullptr);
    // Releases only the queue: a running capture must be torn down first.
    ~SystemAudioCapture() = default;
    SystemAudioCapture(const SystemAudioCapture&) = delete;
    SystemAudioCapture& operator=(const SystemAudioCapture&) = delete;

    // Starts at 48 kHz. Already running: does nothing and succeeds. A failed start
    // leaves nothing behind.
    Result<void> startMeeting(ChunkHandler onChunk);
    // Stops and releases what exists: the device and its I/O procedure, then the
    // aggregate device, then the tap. Leaves isRunning() as it is: the caller marks
    // it with markNotRunning() right after.
    void tearDown();

    bool isRunning() const { return isRunning_; }
    void markNotRunning() { isRunning_ = false; }

    AudioObjectID tapID() const { return tapID_; }
    AudioObjectID aggregateID() const { return aggregateID_; }
    std::optional<AudioDeviceIOProcID> ioProcID() const { return ioProcID_; }

    // The four characters of a property selector ("tfmt"), or the number in
    // decimal when they are not all printable ASCII.
    static std::string fourCC(std::uint32_t value);

private:
    Result<void> start(double sampleRate, std::function<void(std::vector<std::uint8_t>, std::uint64_t)> onChunk);
    Result<void> attachAggregateAndStart(double sampleRate,
                                         std::function<void(std::vector<std::uint8_t>, std::uint64_t)> onChunk);
    // The property's raw bytes.
    Result<std::vector<std::uint8_t>> property(AudioObjectID object, std::uint32_t selector);

    std::shared_ptr<AudioHardware> hardware_;
    AudioObjectID tapID_ = 0;
    AudioObjectID aggregateID_ = 0;
    std::optional<AudioDeviceIOProcID> ioProcID_;
    bool isRunning_ = false;
    SerialQueue ioQueue_{ioQueueLabel};
};

}  // namespace sivo
