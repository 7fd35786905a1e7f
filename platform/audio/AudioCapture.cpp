#include "platform/audio/AudioCapture.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include "platform/audio/AudioSourceSpec.h"
#include "platform/audio/CaptureRing.h"
#include "platform/audio/HostTime.h"
#include "platform/audio/PCMChunker.h"
#include "platform/base/MainLoop.h"

namespace sivo {

std::optional<AudioCapture::CaptureError> AudioCapture::CaptureError::from(const Error& error) {
    if (error.domain != errorDomain) return std::nullopt;
    return CaptureError{error.message};
}

// One running capture: the backend, the buffer it fills, the converter and the
// capture thread that joins them.
struct AudioCapture::Engine {
    using Deliver = std::function<void(std::vector<std::uint8_t>, std::uint64_t)>;

    Engine(std::unique_ptr<AudioSource> s, CaptureFormat format, std::unique_ptr<PCMChunker> c, Deliver d)
        : source(std::move(s)),
          ring(format, kSlotFrames,
               std::max<std::size_t>(256, static_cast<std::size_t>(std::ceil(format.sampleRate * 2 / kSlotFrames)))),
          chunker(std::move(c)),
          deliver(std::move(d)) {}

    static constexpr std::size_t kSlotFrames = 1024;

    void run() {
        const CaptureFormat& format = ring.format();
        const std::size_t bytesPerFrame = format.bytesPerFrame();
        std::vector<std::uint8_t> tap(tapFrames * bytesPerFrame);
        std::size_t filled = 0;
        std::optional<std::uint64_t> firstHostTime;
        auto flush = [&] {
            if (filled == 0) return;
            PCMBuffer buffer{format, tap.data(), filled, firstHostTime};
            filled = 0;
            // A buffer that yields nothing is dropped; capture goes on.
            if (auto pcm = chunker->chunk(buffer)) deliver(std::move(*pcm), buffer.hostTime.value_or(HostTime::now()));
        };
        while (!stopping.load(std::memory_order_acquire)) {
            ring.waitForData(0.05);
            while (!stopping.load(std::memory_order_acquire)) {
                const auto slot = ring.front();
                if (!slot) break;
                std::size_t offset = 0;
                while (offset < slot->frames) {
                    const std::size_t n = std::min(tapFrames - filled, slot->frames - offset);
                    if (filled == 0) {
                        firstHostTime =
                            slot->hostTime
                                ? std::optional(*slot->hostTime + HostTime::ticksForFrames(offset, format.sampleRate))
                                : std::nullopt;
                    }
                    std::memcpy(tap.data() + filled * bytesPerFrame, slot->data + offset * bytesPerFrame,
                                n * bytesPerFrame);
                    filled += n;
                    offset += n;
                    if (filled == tapFrames) flush();
                }
                ring.pop();
            }
            // The stream ended (a file ran out): what is left goes out too.
            if (ring.drained()) flush();
        }
    }

    std::unique_ptr<AudioSource> source;
    CaptureRing ring;
    std::unique_ptr<PCMChunker> chunker;
    Deliver deliver;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

AudioCapture::AudioCapture() : AudioCapture([] { return AudioSourceSpec::fromEnvironment(); }) {}

AudioCapture::AudioCapture(SourceFactory makeSource) : makeSource_(std::move(makeSource)) {}

AudioCapture::~AudioCapture() { stop(); }

Result<void> AudioCapture::start(ChunkHandler onChunk) {
    return start(voiceSampleRate,
                 [onChunk = std::move(onChunk)](std::vector<std::uint8_t> pcm, std::uint64_t) { onChunk(pcm); });
}

Result<void> AudioCapture::startMeeting(MeetingChunkHandler onChunk) {
    return start(meetingSampleRate, [onChunk = std::move(onChunk)](std::vector<std::uint8_t> pcm, std::uint64_t time) {
        onChunk(TimedPCMChunk{time, static_cast<int>(meetingSampleRate), std::move(pcm)});
    });
}

Result<void> AudioCapture::start(double sampleRate,
                                 std::function<void(std::vector<std::uint8_t>, std::uint64_t)> onChunk) {
    if (engine_) return {};
    std::unique_ptr<AudioSource> source = makeSource_ ? makeSource_() : nullptr;
    if (!source) return noMicrophone();
    auto format = source->open();
    if (!format) return format.error();
    if (!(format->sampleRate > 0) || format->channels < 1) return noMicrophone();
    auto chunker = PCMChunker::make(*format, sampleRate);
    if (!chunker) return CaptureError{"音频格式转换器创建失败（输入 " + format->description() + "）"}.toError();

    auto engine = std::make_unique<Engine>(std::move(source), *format, std::move(chunker), std::move(onChunk));
    Engine* running = engine.get();
    engine->thread = std::thread([running] { running->run(); });
    if (auto started = engine->source->start(engine->ring); !started) {
        engine->stopping = true;
        engine->ring.wake();
        engine->thread.join();
        return started.error();
    }
    engine_ = std::move(engine);
    return {};
}

void AudioCapture::stop() {
    if (!engine_) return;
    // The backend first, so that nothing is written once the reader is gone.
    engine_->source->stop();
    engine_->stopping.store(true, std::memory_order_release);
    engine_->ring.wake();
    if (engine_->thread.joinable()) engine_->thread.join();
    engine_.reset();
}

std::uint64_t AudioCapture::droppedFrames() const { return engine_ ? engine_->ring.droppedFrames() : 0; }

MicrophoneAuthorization::Status AudioCapture::authorizationStatus() {
    return MicrophoneAuthorization::shared().status();
}

void AudioCapture::requestAccess(std::function<void()> then, std::function<void(const std::string&)> onDenied) {
    MicrophoneAuthorization::shared().request([then = std::move(then), onDenied = std::move(onDenied)](bool granted) {
        MainLoop::main().post([granted, then, onDenied] {
            if (granted) {
                if (then) then();
            } else if (onDenied) {
                onDenied("麦克风权限被拒");
            }
        });
    });
}

}  // namespace sivo
