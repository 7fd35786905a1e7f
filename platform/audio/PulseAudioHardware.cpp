#include "platform/audio/PulseAudioHardware.h"

#include <atomic>
#include <cstring>

#include "platform/audio/CaptureRing.h"
#include "platform/audio/HostTime.h"
#include "platform/audio/PulseAudioSource.h"
#include "platform/base/SerialQueue.h"
#include "platform/base/Uuid.h"

namespace sivo {

using namespace audio_hardware;

namespace {

// Room for about five seconds of buffers at 48 kHz before frames are refused.
constexpr std::size_t kSlotFrames = 1024;
constexpr std::size_t kSlotCount = 240;

AudioStreamBasicDescription describe(const CaptureFormat& format) {
    AudioStreamBasicDescription description;
    description.sampleRate = format.sampleRate;
    description.formatID = formatLinearPCM;
    description.formatFlags =
        formatFlagIsPacked | (format.sampleType == SampleType::float32 ? formatFlagIsFloat : formatFlagIsSignedInteger);
    description.bytesPerFrame = static_cast<std::uint32_t>(format.bytesPerFrame());
    description.bytesPerPacket = description.bytesPerFrame;
    description.framesPerPacket = 1;
    description.channelsPerFrame = static_cast<std::uint32_t>(format.channels);
    description.bitsPerChannel = static_cast<std::uint32_t>(format.bytesPerSample() * 8);
    return description;
}

}  // namespace

struct PulseAudioHardware::Tap {
    std::string uid;
    CaptureFormat format;
    PulseAudioSource source{PulseAudioHardware::monitorSource};
    bool streaming = false;
};

struct PulseAudioHardware::Device {
    std::shared_ptr<Tap> tap;
};

// The frames of one running procedure: PulseAudio's thread copies them into a
// ring that was allocated up front, and asks the procedure's queue to drain it
// unless a drain is already on its way.
struct PulseAudioHardware::Procedure final : FrameSink {
    Procedure(std::shared_ptr<Device> device, SerialQueue& queue, AudioDeviceIOBlock block)
        : device(std::move(device)),
          queue(queue),
          block(std::move(block)),
          ring(this->device->tap->format, kSlotFrames, kSlotCount) {}

    std::size_t write(const void* frames, std::size_t frameCount, std::optional<std::uint64_t> hostTime) override {
        const std::size_t taken = ring.write(frames, frameCount, hostTime);
        if (taken > 0 && running.load(std::memory_order_acquire) &&
            !drainQueued.exchange(true, std::memory_order_acq_rel)) {
            queue.async([weak = self] {
                if (auto procedure = weak.lock()) procedure->drain();
            });
        }
        return taken;
    }
    void finish() override {}

    // On the queue.
    void drain() {
        drainQueued.store(false, std::memory_order_release);
        const CaptureFormat& format = ring.format();
        while (running.load(std::memory_order_acquire)) {
            auto slot = ring.front();
            if (!slot) break;
            AudioBufferList input;
            input.numberBuffers = 1;
            input.buffers[0].numberChannels = static_cast<std::uint32_t>(format.channels);
            input.buffers[0].dataByteSize = static_cast<std::uint32_t>(slot->frames * format.bytesPerFrame());
            input.buffers[0].data = slot->data;
            AudioTimeStamp inputTime;
            if (slot->hostTime) inputTime = AudioTimeStamp{*slot->hostTime, AudioTimeStamp::hostTimeValid};
            const AudioTimeStamp now{HostTime::now(), AudioTimeStamp::hostTimeValid};
            block(now, input, inputTime);
            ring.pop();
        }
    }

    std::shared_ptr<Device> device;
    SerialQueue& queue;
    AudioDeviceIOBlock block;
    CaptureRing ring;
    std::weak_ptr<Procedure> self;
    std::atomic<bool> running{false};
    std::atomic<bool> drainQueued{false};
};

PulseAudioHardware::PulseAudioHardware() = default;

PulseAudioHardware::~PulseAudioHardware() {
    // Whatever a caller left behind stops delivering before it goes away.
    std::map<AudioDeviceIOProcID, std::shared_ptr<Procedure>> procedures;
    {
        std::lock_guard<std::mutex> guard(lock_);
        procedures.swap(procedures_);
    }
    for (auto& [id, procedure] : procedures) {
        procedure->device->tap->source.stop();
        procedure->running = false;
        if (!procedure->queue.isCurrent()) procedure->queue.sync([] {});
    }
}

OSStatus PulseAudioHardware::createProcessTap(const TapDescription& description, AudioObjectID* tap) {
    (void)description;  // PulseAudio mixes every client into the sink; the monitor hears them all, unmuted.
    if (!tap) return illegalOperationError;
    auto created = std::make_shared<Tap>();
    auto format = created->source.open();
    if (!format) return notRunningError;
    created->format = *format;
    created->uid = "sivo-tap-" + Uuid::random().lower();
    std::lock_guard<std::mutex> guard(lock_);
    *tap = nextObject_++;
    taps_[*tap] = std::move(created);
    return noError;
}

OSStatus PulseAudioHardware::destroyProcessTap(AudioObjectID tap) {
    std::shared_ptr<Tap> destroyed;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto found = taps_.find(tap);
        if (found == taps_.end()) return badObjectError;
        destroyed = std::move(found->second);
        taps_.erase(found);
    }
    return noError;
}

OSStatus PulseAudioHardware::property(AudioObjectID object, std::uint32_t selector, std::string& bytes) {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = taps_.find(object);
    if (found == taps_.end()) return badObjectError;
    if (selector == tapPropertyUID) {
        bytes = found->second->uid;
        return noError;
    }
    if (selector == tapPropertyFormat) {
        const AudioStreamBasicDescription description = describe(found->second->format);
        bytes.assign(reinterpret_cast<const char*>(&description), sizeof description);
        return noError;
    }
    return unknownPropertyError;
}

OSStatus PulseAudioHardware::getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                                 std::uint32_t* size) {
    if (!size) return illegalOperationError;
    std::string bytes;
    if (OSStatus status = property(object, address.selector, bytes)) return status;
    *size = static_cast<std::uint32_t>(bytes.size());
    return noError;
}

OSStatus PulseAudioHardware::getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                             std::uint32_t* size, void* data) {
    if (!size || !data) return illegalOperationError;
    std::string bytes;
    if (OSStatus status = property(object, address.selector, bytes)) return status;
    if (*size < bytes.size()) return badPropertySizeError;
    std::memcpy(data, bytes.data(), bytes.size());
    *size = static_cast<std::uint32_t>(bytes.size());
    return noError;
}

OSStatus PulseAudioHardware::createAggregateDevice(const AggregateDeviceDescription& description,
                                                   AudioObjectID* device) {
    if (!device || description.tapUIDs.size() != 1) return illegalOperationError;
    std::lock_guard<std::mutex> guard(lock_);
    for (auto& [id, tap] : taps_) {
        if (tap->uid != description.tapUIDs.front()) continue;
        *device = nextObject_++;
        devices_[*device] = std::make_shared<Device>(Device{tap});
        return noError;
    }
    return badObjectError;
}

OSStatus PulseAudioHardware::destroyAggregateDevice(AudioObjectID device) {
    std::lock_guard<std::mutex> guard(lock_);
    return devices_.erase(device) ? noError : badObjectError;
}

OSStatus PulseAudioHardware::createIOProcIDWithBlock(AudioDeviceIOProcID* proc, AudioObjectID device,
                                                     SerialQueue& queue, AudioDeviceIOBlock block) {
    if (!proc || !block) return illegalOperationError;
    std::lock_guard<std::mutex> guard(lock_);
    auto found = devices_.find(device);
    if (found == devices_.end()) return badObjectError;
    auto procedure = std::make_shared<Procedure>(found->second, queue, std::move(block));
    procedure->self = procedure;
    *proc = nextProcedure_++;
    procedures_[*proc] = std::move(procedure);
    return noError;
}

OSStatus PulseAudioHardware::destroyIOProcID(AudioObjectID device, AudioDeviceIOProcID proc) {
    std::shared_ptr<Procedure> destroyed;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto found = procedures_.find(proc);
        if (found == procedures_.end() || devices_.count(device) == 0) return badObjectError;
        if (found->second->running) return illegalOperationError;
        destroyed = std::move(found->second);
        procedures_.erase(found);
    }
    return noError;
}

OSStatus PulseAudioHardware::deviceStart(AudioObjectID device, AudioDeviceIOProcID proc) {
    std::shared_ptr<Procedure> procedure;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto found = procedures_.find(proc);
        if (found == procedures_.end() || devices_.count(device) == 0) return badObjectError;
        procedure = found->second;
    }
    Tap& tap = *procedure->device->tap;
    // One stream per tap: a second procedure on the same tap would need its own.
    if (tap.streaming || procedure->running) return illegalOperationError;
    procedure->running = true;
    if (!tap.source.start(*procedure)) {
        procedure->running = false;
        return unspecifiedError;
    }
    tap.streaming = true;
    return noError;
}

OSStatus PulseAudioHardware::deviceStop(AudioObjectID device, AudioDeviceIOProcID proc) {
    std::shared_ptr<Procedure> procedure;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto found = procedures_.find(proc);
        if (found == procedures_.end() || devices_.count(device) == 0) return badObjectError;
        procedure = found->second;
    }
    if (!procedure->running) return noError;
    procedure->device->tap->source.stop();
    procedure->device->tap->streaming = false;
    procedure->running = false;
    // A drain under way finishes its buffer; after this no block runs.
    if (!procedure->queue.isCurrent()) procedure->queue.sync([] {});
    return noError;
}

}  // namespace sivo
