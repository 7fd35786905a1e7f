#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/audio/AudioHardware.h"

namespace sivo {

// The audio hardware layer over PulseAudio. A process tap records the monitor of
// the server's default sink, which carries everything the computer plays while it
// keeps playing aloud; an aggregate device wraps one tap; an I/O procedure hands
// the tap's frames to its block on its queue, a buffer at a time, with the host
// time of each buffer's first frame. The server is the one libpulse finds
// (PULSE_SERVER, the user's runtime folder). A missing server or sink makes the tap
// fail with notRunningError.
class PulseAudioHardware final : public AudioHardware {
public:
    // The source a tap records; PulseAudio resolves it to the default sink's monitor.
    static constexpr const char* monitorSource = "@DEFAULT_MONITOR@";

    PulseAudioHardware();
    ~PulseAudioHardware() override;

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

private:
    struct Tap;
    struct Device;
    struct Procedure;

    // The property's bytes, or a status.
    OSStatus property(AudioObjectID object, std::uint32_t selector, std::string& bytes);

    std::mutex lock_;
    AudioObjectID nextObject_ = 100;
    AudioDeviceIOProcID nextProcedure_ = 1;
    std::map<AudioObjectID, std::shared_ptr<Tap>> taps_;
    std::map<AudioObjectID, std::shared_ptr<Device>> devices_;
    std::map<AudioDeviceIOProcID, std::shared_ptr<Procedure>> procedures_;
};

}  // namespace sivo
