#include "platform/audio/SystemAudioCapture.h"

#include <cstring>

#include "platform/audio/CaptureFormat.h"
#include "platform/audio/PCMChunker.h"
#include "platform/base/Uuid.h"

namespace sivo {

using namespace audio_hardware;

namespace {

Error captureError(std::string text) { return SystemAudioCapture::CaptureError{std::move(text)}.toError(); }

// The converter's view of a stream description: interleaved float or 16-bit
// linear PCM; anything else cannot be converted.
std::optional<CaptureFormat> captureFormat(const AudioStreamBasicDescription& description) {
    if (description.formatID != formatLinearPCM || !(description.sampleRate > 0) || description.channelsPerFrame == 0)
        return std::nullopt;
    if (description.channelsPerFrame > 1 && (description.formatFlags & formatFlagIsNonInterleaved)) return std::nullopt;
    CaptureFormat format;
    format.sampleRate = description.sampleRate;
    format.channels = static_cast<int>(description.channelsPerFrame);
    if ((description.formatFlags & formatFlagIsFloat) && description.bitsPerChannel == 32) {
        format.sampleType = SampleType::float32;
    } else if ((description.formatFlags & formatFlagIsSignedInteger) && description.bitsPerChannel == 16) {
        format.sampleType = SampleType::int16;
    } else {
        return std::nullopt;
    }
    if (description.bytesPerFrame != format.bytesPerFrame()) return std::nullopt;
    return format;
}

}  // namespace

SystemAudioCapture::SystemAudioCapture(std::shared_ptr<AudioHardware> hardware)
    : hardware_(hardware ? std::move(hardware) : AudioHardware::shared()) {}

std::string SystemAudioCapture::fourCC(std::uint32_t value) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = static_cast<unsigned char>((value >> shift) & 0xff);
        if (byte < 0x20 || byte > 0x7e) return std::to_string(value);
        text.push_back(static_cast<char>(byte));
    }
    return text;
}

Result<void> SystemAudioCapture::startMeeting(ChunkHandler onChunk) {
    return start(meetingSampleRate,
                 [onChunk = std::move(onChunk)](std::vector<std::uint8_t> bytes, std::uint64_t hostTime) {
                     onChunk(TimedPCMChunk{hostTime, static_cast<int>(meetingSampleRate), std::move(bytes)});
                 });
}

Result<void> SystemAudioCapture::start(double sampleRate,
                                       std::function<void(std::vector<std::uint8_t>, std::uint64_t)> onChunk) {
    if (isRunning_) return {};
    if (!hardware_) return captureError("系统音频不可用（未装入音频设备）");
    TapDescription description = TapDescription::monoGlobalTapButExcludeProcesses({});
    description.name = tapName;
    description.isPrivate = true;
    description.muteBehavior = TapDescription::MuteBehavior::unmuted;

    AudioObjectID tap = 0;
    const OSStatus status = hardware_->createProcessTap(description, &tap);
    if (status != noError || tap == 0) {
        return captureError("系统音频 tap 创建失败（OSStatus " + std::to_string(status) + "）");
    }
    tapID_ = tap;
    if (auto attached = attachAggregateAndStart(sampleRate, std::move(onChunk)); !attached) {
        tearDown();
        return attached.error();
    }
    isRunning_ = true;
    return {};
}

Result<void> SystemAudioCapture::attachAggregateAndStart(
    double sampleRate, std::function<void(std::vector<std::uint8_t>, std::uint64_t)> onChunk) {
    auto uidBytes = property(tapID_, tapPropertyUID);
    if (!uidBytes) return uidBytes.error();
    const std::string tapUID(uidBytes->begin(), uidBytes->end());

    AggregateDeviceDescription aggregate;
    aggregate.name = aggregateDeviceName;
    aggregate.uid = Uuid::random().upper();
    aggregate.isPrivate = true;
    aggregate.tapAutoStart = true;
    aggregate.tapUIDs = {tapUID};
    AudioObjectID device = 0;
    OSStatus status = hardware_->createAggregateDevice(aggregate, &device);
    if (status != noError || device == 0) {
        return captureError("系统音频聚合设备创建失败（OSStatus " + std::to_string(status) + "）");
    }
    aggregateID_ = device;

    auto formatBytes = property(tapID_, tapPropertyFormat);
    if (!formatBytes) return formatBytes.error();
    std::optional<CaptureFormat> format;
    if (formatBytes->size() == sizeof(AudioStreamBasicDescription)) {
        AudioStreamBasicDescription description;
        std::memcpy(&description, formatBytes->data(), sizeof description);
        format = captureFormat(description);
    }
    std::shared_ptr<PCMChunker> chunker;
    if (format) chunker = PCMChunker::make(*format, sampleRate);
    if (!chunker) return captureError("系统音频格式转换器创建失败");

    // The block owns its format and converter and touches nothing of this object.
    AudioDeviceIOBlock block = [format = *format, chunker, onChunk = std::move(onChunk)](
                                   const AudioTimeStamp& now, const AudioBufferList& input,
                                   const AudioTimeStamp& inputTime) {
        if (input.numberBuffers < 1 || !input.buffers[0].data) return;
        PCMBuffer buffer;
        buffer.format = format;
        buffer.data = input.buffers[0].data;
        buffer.frameLength = input.buffers[0].dataByteSize / format.bytesPerFrame();
        auto bytes = chunker->chunk(buffer);
        if (!bytes || bytes->empty()) return;
        const std::uint64_t hostTime =
            (inputTime.flags & AudioTimeStamp::hostTimeValid) ? inputTime.hostTime : now.hostTime;
        onChunk(std::move(*bytes), hostTime);
    };
    AudioDeviceIOProcID proc = 0;
    status = hardware_->createIOProcIDWithBlock(&proc, aggregateID_, ioQueue_, std::move(block));
    if (status != noError || proc == 0) {
        return captureError("系统音频 IOProc 创建失败（OSStatus " + std::to_string(status) + "）");
    }
    ioProcID_ = proc;

    status = hardware_->deviceStart(aggregateID_, proc);
    if (status != noError) {
        return captureError("系统音频采集启动失败（OSStatus " + std::to_string(status) +
                            "）：检查 系统设置 → 隐私与安全性 → 屏幕与系统音频录制");
    }
    return {};
}

Result<std::vector<std::uint8_t>> SystemAudioCapture::property(AudioObjectID object, std::uint32_t selector) {
    const AudioObjectPropertyAddress address{selector, scopeGlobal, elementMain};
    std::uint32_t size = 0;
    OSStatus status = hardware_->getPropertyDataSize(object, address, &size);
    if (status != noError || size == 0) {
        return captureError("读取音频属性大小失败（" + fourCC(selector) + "，OSStatus " + std::to_string(status) +
                            "）");
    }
    std::vector<std::uint8_t> bytes(size);
    status = hardware_->getPropertyData(object, address, &size, bytes.data());
    if (status != noError) {
        return captureError("读取音频属性失败（" + fourCC(selector) + "，OSStatus " + std::to_string(status) + "）");
    }
    bytes.resize(std::min<std::size_t>(size, bytes.size()));
    return bytes;
}

void SystemAudioCapture::tearDown() {
    if (ioProcID_ && aggregateID_ != 0) {
        hardware_->deviceStop(aggregateID_, *ioProcID_);
        hardware_->destroyIOProcID(aggregateID_, *ioProcID_);
    }
    ioProcID_.reset();
    if (aggregateID_ != 0) {
        hardware_->destroyAggregateDevice(aggregateID_);
        aggregateID_ = 0;
    }
    if (tapID_ != 0) {
        hardware_->destroyProcessTap(tapID_);
        tapID_ = 0;
    }
}

}  // namespace sivo
