#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/AudioHardware.h"

namespace sivo::testing {

// An audio hardware layer whose answers the test scripts. It records every call in
// order ("createProcessTap", "getPropertyDataSize tuid", "deviceStop", ...), keeps
// the descriptions it was given, and delivers buffers the test makes to the I/O
// procedure's block on its queue, as the hardware would.
class FakeAudioHardware final : public AudioHardware {
public:
    struct Script {
        OSStatus tapStatus = 0;
        AudioObjectID tapID = 11;
        OSStatus aggregateStatus = 0;
        AudioObjectID aggregateID = 22;
        OSStatus ioProcStatus = 0;
        AudioDeviceIOProcID ioProcID = 33;
        OSStatus startStatus = 0;
        // Per property selector; absent ones succeed.
        std::map<std::uint32_t, OSStatus> propertySizeStatus;
        std::map<std::uint32_t, OSStatus> propertyStatus;
        std::string tapUID = "fake-tap-uid";
        // 44.1 kHz interleaved float stereo unless the test says otherwise.
        AudioStreamBasicDescription tapFormat = floatFormat(44100, 2);
    };

    static AudioStreamBasicDescription floatFormat(double sampleRate, std::uint32_t channels);

    Script script;

    OSStatus createProcessTap(const TapDescription& description, AudioObjectID* tap) override;
    OSStatus destroyProcessTap(AudioObjectID tap) override;
    OSStatus getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                 std::uint32_t* size) override;
    OSStatus getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address, std::uint32_t* size,
                             void* data) override;
    OSStatus createAggregateDevice(const AggregateDeviceDescription& description, AudioObjectID* device) override;
    OSStatus destroyAggregateDevice(AudioObjectID device) override;
    OSStatus createIOProcIDWithBlock(AudioDeviceIOProcID* proc, AudioObjectID device, SerialQueue& queue,
                                     AudioDeviceIOBlock block) override;
    OSStatus destroyIOProcID(AudioObjectID device, AudioDeviceIOProcID proc) override;
    OSStatus deviceStart(AudioObjectID device, AudioDeviceIOProcID proc) override;
    OSStatus deviceStop(AudioObjectID device, AudioDeviceIOProcID proc) override;

    std::vector<std::string> calls() const;
    TapDescription lastTap() const;
    AggregateDeviceDescription lastAggregate() const;
    // Whether a started procedure exists.
    bool started() const;

    // Runs the started procedure's block on its queue with `bytes` (frames in the
    // scripted tap format) and waits for it. False when nothing is started.
    bool deliver(const std::vector<std::uint8_t>& bytes, AudioTimeStamp inputTime, AudioTimeStamp now);
    // The same for interleaved floats.
    bool deliver(const std::vector<float>& frames, AudioTimeStamp inputTime, AudioTimeStamp now);
    // The queue the block runs on, as the capture's I/O queue (null before).
    SerialQueue* ioQueue() const;

private:
    void record(std::string call);

    mutable std::mutex lock_;
    std::vector<std::string> calls_;
    TapDescription lastTap_;
    AggregateDeviceDescription lastAggregate_;
    SerialQueue* queue_ = nullptr;
    AudioDeviceIOBlock block_;
    bool started_ = false;
};

}  // namespace sivo::testing
