#include "testing/audio/FakeAudioHardware.h"

#include <cstring>

#include "platform/audio/SystemAudioCapture.h"
#include "platform/base/SerialQueue.h"

namespace sivo::testing {

using namespace audio_hardware;

AudioStreamBasicDescription FakeAudioHardware::floatFormat(double sampleRate, std::uint32_t channels) {
    AudioStreamBasicDescription format;
    format.sampleRate = sampleRate;
    format.formatID = formatLinearPCM;
    format.formatFlags = formatFlagIsFloat | formatFlagIsPacked;
    format.bytesPerFrame = 4 * channels;
    format.bytesPerPacket = format.bytesPerFrame;
    format.framesPerPacket = 1;
    format.channelsPerFrame = channels;
    format.bitsPerChannel = 32;
    return format;
}

void FakeAudioHardware::record(std::string call) {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back(std::move(call));
}

OSStatus FakeAudioHardware::createProcessTap(const TapDescription& description, AudioObjectID* tap) {
    record("createProcessTap");
    {
        std::lock_guard<std::mutex> guard(lock_);
        lastTap_ = description;
    }
    if (script.tapStatus == noError) *tap = script.tapID;
    return script.tapStatus;
}

OSStatus FakeAudioHardware::destroyProcessTap(AudioObjectID tap) {
    record("destroyProcessTap " + std::to_string(tap));
    return noError;
}

OSStatus FakeAudioHardware::getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                                std::uint32_t* size) {
    record("getPropertyDataSize " + SystemAudioCapture::fourCC(address.selector));
    if (auto found = script.propertySizeStatus.find(address.selector); found != script.propertySizeStatus.end())
        return found->second;
    if (object != script.tapID) return badObjectError;
    if (address.selector == tapPropertyUID) {
        *size = static_cast<std::uint32_t>(script.tapUID.size());
    } else if (address.selector == tapPropertyFormat) {
        *size = sizeof(AudioStreamBasicDescription);
    } else {
        return unknownPropertyError;
    }
    return noError;
}

OSStatus FakeAudioHardware::getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                            std::uint32_t* size, void* data) {
    record("getPropertyData " + SystemAudioCapture::fourCC(address.selector));
    if (auto found = script.propertyStatus.find(address.selector); found != script.propertyStatus.end())
        return found->second;
    if (object != script.tapID) return badObjectError;
    if (address.selector == tapPropertyUID) {
        if (*size < script.tapUID.size()) return badPropertySizeError;
        std::memcpy(data, script.tapUID.data(), script.tapUID.size());
        *size = static_cast<std::uint32_t>(script.tapUID.size());
    } else if (address.selector == tapPropertyFormat) {
        if (*size < sizeof(AudioStreamBasicDescription)) return badPropertySizeError;
        std::memcpy(data, &script.tapFormat, sizeof(AudioStreamBasicDescription));
        *size = sizeof(AudioStreamBasicDescription);
    } else {
        return unknownPropertyError;
    }
    return noError;
}

OSStatus FakeAudioHardware::createAggregateDevice(const AggregateDeviceDescription& description,
                                                  AudioObjectID* device) {
    record("createAggregateDevice");
    {
        std::lock_guard<std::mutex> guard(lock_);
        lastAggregate_ = description;
    }
    if (script.aggregateStatus == noError) *device = script.aggregateID;
    return script.aggregateStatus;
}

OSStatus FakeAudioHardware::destroyAggregateDevice(AudioObjectID device) {
    record("destroyAggregateDevice " + std::to_string(device));
    return noError;
}

OSStatus FakeAudioHardware::createIOProcIDWithBlock(AudioDeviceIOProcID* proc, AudioObjectID device, SerialQueue& queue,
                                                    AudioDeviceIOBlock block) {
    record("createIOProcIDWithBlock " + std::to_string(device));
    if (script.ioProcStatus != noError) return script.ioProcStatus;
    *proc = script.ioProcID;
    std::lock_guard<std::mutex> guard(lock_);
    queue_ = &queue;
    block_ = std::move(block);
    return noError;
}

OSStatus FakeAudioHardware::destroyIOProcID(AudioObjectID device, AudioDeviceIOProcID proc) {
    record("destroyIOProcID " + std::to_string(device) + " " + std::to_string(proc));
    std::lock_guard<std::mutex> guard(lock_);
    block_ = nullptr;
    queue_ = nullptr;
    return noError;
}

OSStatus FakeAudioHardware::deviceStart(AudioObjectID device, AudioDeviceIOProcID proc) {
    record("deviceStart " + std::to_string(device) + " " + std::to_string(proc));
    if (script.startStatus != noError) return script.startStatus;
    std::lock_guard<std::mutex> guard(lock_);
    started_ = true;
    return noError;
}

OSStatus FakeAudioHardware::deviceStop(AudioObjectID device, AudioDeviceIOProcID proc) {
    record("deviceStop " + std::to_string(device) + " " + std::to_string(proc));
    std::lock_guard<std::mutex> guard(lock_);
    started_ = false;
    return noError;
}

std::vector<std::string> FakeAudioHardware::calls() const {
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
}

TapDescription FakeAudioHardware::lastTap() const {
    std::lock_guard<std::mutex> guard(lock_);
    return lastTap_;
}

AggregateDeviceDescription FakeAudioHardware::lastAggregate() const {
    std::lock_guard<std::mutex> guard(lock_);
    return lastAggregate_;
}

bool FakeAudioHardware::started() const {
    std::lock_guard<std::mutex> guard(lock_);
    return started_;
}

SerialQueue* FakeAudioHardware::ioQueue() const {
    std::lock_guard<std::mutex> guard(lock_);
    return queue_;
}

bool FakeAudioHardware::deliver(const std::vector<std::uint8_t>& bytes, AudioTimeStamp inputTime, AudioTimeStamp now) {
    SerialQueue* queue = nullptr;
    AudioDeviceIOBlock block;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!started_ || !queue_ || !block_) return false;
        queue = queue_;
        block = block_;
    }
    queue->sync([&] {
        AudioBufferList input;
        input.numberBuffers = 1;
        input.buffers[0].numberChannels = script.tapFormat.channelsPerFrame;
        input.buffers[0].dataByteSize = static_cast<std::uint32_t>(bytes.size());
        input.buffers[0].data = bytes.data();
        block(now, input, inputTime);
    });
    return true;
}

bool FakeAudioHardware::deliver(const std::vector<float>& frames, AudioTimeStamp inputTime, AudioTimeStamp now) {
    std::vector<std::uint8_t> bytes(frames.size() * sizeof(float));
    std::memcpy(bytes.data(), frames.data(), bytes.size());
    return deliver(bytes, inputTime, now);
}

}  // namespace sivo::testing
