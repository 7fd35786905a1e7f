#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sivo {

class SerialQueue;

// The computer's audio output as the platform's audio hardware layer shapes it:
// process taps, private aggregate devices wrapping a tap, and I/O procedures that
// run on a queue. Every call answers a status (0 for success) and returns its
// object through an out-parameter, as the platform does, so the callers' handling
// of each refusal is the same here as there. The shared layer is PulseAudio's
// (PulseAudioHardware); tests install a scripted one.
using OSStatus = std::int32_t;
using AudioObjectID = std::uint32_t;
using AudioDeviceIOProcID = std::uint64_t;  // 0: none

constexpr std::uint32_t fourCharCode(const char (&code)[5]) {
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
           (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

namespace audio_hardware {
constexpr OSStatus noError = 0;
constexpr OSStatus notRunningError = static_cast<OSStatus>(fourCharCode("stop"));
constexpr OSStatus unspecifiedError = static_cast<OSStatus>(fourCharCode("what"));
constexpr OSStatus unknownPropertyError = static_cast<OSStatus>(fourCharCode("who?"));
constexpr OSStatus badObjectError = static_cast<OSStatus>(fourCharCode("!obj"));
constexpr OSStatus illegalOperationError = static_cast<OSStatus>(fourCharCode("nope"));
constexpr OSStatus badPropertySizeError = static_cast<OSStatus>(fourCharCode("!siz"));

constexpr std::uint32_t scopeGlobal = fourCharCode("glob");
constexpr std::uint32_t elementMain = 0;
// A tap's unique id (text) and its stream format (AudioStreamBasicDescription).
constexpr std::uint32_t tapPropertyUID = fourCharCode("tuid");
constexpr std::uint32_t tapPropertyFormat = fourCharCode("tfmt");

constexpr std::uint32_t formatLinearPCM = fourCharCode("lpcm");
constexpr std::uint32_t formatFlagIsFloat = 1u << 0;
constexpr std::uint32_t formatFlagIsSignedInteger = 1u << 2;
constexpr std::uint32_t formatFlagIsPacked = 1u << 3;
constexpr std::uint32_t formatFlagIsNonInterleaved = 1u << 5;
}  // namespace audio_hardware

struct AudioObjectPropertyAddress {
    std::uint32_t selector = 0;
    std::uint32_t scope = audio_hardware::scopeGlobal;
    std::uint32_t element = audio_hardware::elementMain;
};

// The 40-byte stream description of the platform.
struct AudioStreamBasicDescription {
    double sampleRate = 0;
    std::uint32_t formatID = 0;
    std::uint32_t formatFlags = 0;
    std::uint32_t bytesPerPacket = 0;
    std::uint32_t framesPerPacket = 0;
    std::uint32_t bytesPerFrame = 0;
    std::uint32_t channelsPerFrame = 0;
    std::uint32_t bitsPerChannel = 0;
    std::uint32_t reserved = 0;
};
static_assert(sizeof(AudioStreamBasicDescription) == 40);

struct AudioTimeStamp {
    static constexpr std::uint32_t hostTimeValid = 2;
    std::uint64_t hostTime = 0;
    std::uint32_t flags = 0;
};

// One buffer of interleaved frames, not owned.
struct AudioBuffer {
    std::uint32_t numberChannels = 0;
    std::uint32_t dataByteSize = 0;
    const void* data = nullptr;
};
struct AudioBufferList {
    std::uint32_t numberBuffers = 0;
    AudioBuffer buffers[1];
};

// What a process tap listens to.
struct TapDescription {
    enum class MuteBehavior { unmuted, muted, mutedWhenTapped };
    std::string name;
    bool mono = true;
    bool global = true;
    std::vector<std::int32_t> excludedProcesses;
    bool isPrivate = false;
    MuteBehavior muteBehavior = MuteBehavior::unmuted;

    // Every process's output mixed to one channel, except the listed processes.
    static TapDescription monoGlobalTapButExcludeProcesses(std::vector<std::int32_t> processes) {
        TapDescription description;
        description.excludedProcesses = std::move(processes);
        return description;
    }
};

// The aggregate device's description dictionary: "name", "uid", "private",
// "tapautostart" and "taps" (each tap by its "uid").
struct AggregateDeviceDescription {
    std::string name;
    std::string uid;
    bool isPrivate = false;
    bool tapAutoStart = false;
    std::vector<std::string> tapUIDs;
};

// Called on the procedure's queue with the time of the call, the captured input
// and the input's time stamp.
using AudioDeviceIOBlock =
    std::function<void(const AudioTimeStamp& now, const AudioBufferList& input, const AudioTimeStamp& inputTime)>;

class AudioHardware {
public:
    virtual ~AudioHardware() = default;

    virtual OSStatus createProcessTap(const TapDescription& description, AudioObjectID* tap) = 0;
    virtual OSStatus destroyProcessTap(AudioObjectID tap) = 0;
    virtual OSStatus getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                         std::uint32_t* size) = 0;
    // `size` holds the room at `data` and receives the bytes written.
    virtual OSStatus getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                     std::uint32_t* size, void* data) = 0;
    virtual OSStatus createAggregateDevice(const AggregateDeviceDescription& description, AudioObjectID* device) = 0;
    virtual OSStatus destroyAggregateDevice(AudioObjectID device) = 0;
    // The queue must outlive the procedure.
    virtual OSStatus createIOProcIDWithBlock(AudioDeviceIOProcID* proc, AudioObjectID device, SerialQueue& queue,
                                             AudioDeviceIOBlock block) = 0;
    virtual OSStatus destroyIOProcID(AudioObjectID device, AudioDeviceIOProcID proc) = 0;
    virtual OSStatus deviceStart(AudioObjectID device, AudioDeviceIOProcID proc) = 0;
    // Once it returns, the procedure's block is not running and is not called again.
    virtual OSStatus deviceStop(AudioObjectID device, AudioDeviceIOProcID proc) = 0;

    // The one the program's composition root installed (PulseAudioHardware for the
    // programs); nothing until then, and after setShared(nullptr).
    static std::shared_ptr<AudioHardware> shared();
    static void setShared(std::shared_ptr<AudioHardware> hardware);
};

}  // namespace sivo
