#include "shell/voice/CloudVoiceInputCoordinator.h"

#include <atomic>
#include <cmath>

#include "cloud/ChatCompletions.h"
#include "cloud/LLMTransformer.h"
#include "core/prefs/DebugTrace.h"
#include "core/prefs/PreferencesStore.h"
#include "core/transform/AudioFormat.h"
#include "core/transform/WAVEncoder.h"
#include "platform/audio/AudioSourceSpec.h"
#include "platform/base/MainLoop.h"
#include "platform/base/SystemLog.h"
#include "shell/voice/TranslationService.h"

namespace sivo {

// The newest level from the capture thread; at most one delivery is on its way to
// the main loop at a time, carrying whatever is newest when it runs.
struct CloudVoiceInputCoordinator::LevelMailbox {
    std::atomic<float> latest{0};
    std::atomic<bool> posted{false};
};

CloudVoiceInputCoordinator::Services CloudVoiceInputCoordinator::Services::gateway() {
    Services services;
    services.recognizer = [](VoiceASRModel model) { return model.recognizerFromAccount(); };
    services.transformer = []() -> std::shared_ptr<TextTransformer> {
        auto config = ChatCompletions::Config::fromAccount();
        if (!config) return nullptr;
        return std::make_shared<LLMTransformer>(*config);
    };
    return services;
}

std::shared_ptr<CloudVoiceInputCoordinator> CloudVoiceInputCoordinator::create(Services services) {
    return std::shared_ptr<CloudVoiceInputCoordinator>(new CloudVoiceInputCoordinator(std::move(services)));
}

CloudVoiceInputCoordinator::CloudVoiceInputCoordinator(Services services)
    : services_(std::move(services)),
      audio_(services_.audioSource ? services_.audioSource
                                   : AudioCapture::SourceFactory([] { return AudioSourceSpec::fromEnvironment(); })) {
    onError = [](const std::string& message) { SystemLog::write("Sivo voice: " + message); };
    resolveHostProfile = [] { return HostAppProfile::defaultProfile(); };
}

CloudVoiceInputCoordinator::~CloudVoiceInputCoordinator() {
    audio_.stop();
    if (finalTask_) finalTask_->cancel();
}

void CloudVoiceInputCoordinator::reportDraft(const std::string& text) {
    if (onDraft) onDraft(text);
}
void CloudVoiceInputCoordinator::reportFinal(const std::string& raw, const std::string& final) {
    if (onFinal) onFinal(raw, final);
}
void CloudVoiceInputCoordinator::reportError(const std::string& message) {
    if (onError) onError(message);
}
void CloudVoiceInputCoordinator::reportPhase(VoicePhase phase) {
    if (onPhase) onPhase(phase);
}
void CloudVoiceInputCoordinator::reportCapacity(const std::string& message) {
    if (onCapacityNotice) onCapacityNotice(message);
}

std::optional<float> CloudVoiceInputCoordinator::inputLevel(std::span<const std::uint8_t> pcm16) {
    const std::size_t n = pcm16.size() / 2;
    if (n == 0) return std::nullopt;
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double sample = static_cast<std::int16_t>(pcm16[2 * i] | (pcm16[2 * i + 1] << 8));
        sum += sample * sample;
    }
    const double rms = std::sqrt(sum / static_cast<double>(n));
    if (rms < 1) return 0.0f;
    const double level = (20 * std::log10(rms / 32768) + 50) / 40;
    if (!(level >= 0)) return 0.0f;
    return static_cast<float>(std::min(level, 1.0));
}

std::size_t CloudVoiceInputCoordinator::capturedByteCount() const {
    return recording_ ? recording_->buffer->byteCount() : 0;
}

void CloudVoiceInputCoordinator::begin() {
    if (recording_ || transcribing_) return;
    const std::uint64_t generation = ++generation_;
    finalIntent = TransformIntent::polish;

    const auto stored = PreferencesStore().string("sivo.voice.asrModel");
    const VoiceASRModel model = stored && *stored == "mimo" ? VoiceASRModel::mimo : VoiceASRModel::qwen;
    auto recognizer = services_.recognizer ? services_.recognizer(model) : nullptr;
    DebugTrace::log("voice begin 模型=" + std::string(model.rawValue()) + " 账号=" + (recognizer ? "true" : "false"));
    if (!recognizer) {
        reportError("未登录：请在设置台登录 Sivo 账号后再使用语音输入");
        return;
    }

    switch (AudioCapture::authorizationStatus()) {
        case MicrophoneAuthorization::Status::notDetermined: {
            std::weak_ptr<CloudVoiceInputCoordinator> weak = weak_from_this();
            // A cancel or another begin while the prompt is up makes its answer void.
            AudioCapture::requestAccess(
                [weak, generation, recognizer] {
                    auto self = weak.lock();
                    if (self && self->generation_ == generation) self->startRecording(recognizer);
                },
                [weak, generation](const std::string& message) {
                    auto self = weak.lock();
                    if (self && self->generation_ == generation) self->reportError(message);
                });
            break;
        }
        case MicrophoneAuthorization::Status::authorized: startRecording(std::move(recognizer)); break;
        case MicrophoneAuthorization::Status::denied:
        case MicrophoneAuthorization::Status::restricted:
            reportError("麦克风权限被拒：系统设置 → 隐私与安全性 → 麦克风，勾选 Sivo");
            break;
    }
}

void CloudVoiceInputCoordinator::startRecording(std::shared_ptr<BatchSpeechRecognizer> recognizer) {
    auto monitor = CaptureCapacityMonitor::make(AudioFormat::pcm16kMono, warningLeadSeconds, safetyLeadSeconds);
    if (!monitor) {
        reportError(monitor.error().message);
        return;
    }
    auto buffer = std::make_shared<PCMCaptureBuffer>(*monitor);
    auto mailbox = std::make_shared<LevelMailbox>();
    std::weak_ptr<CloudVoiceInputCoordinator> weak = weak_from_this();
    // On the capture thread: the buffer, then posts to the main loop. The
    // coordinator is never touched (nor kept alive) from here.
    auto started = audio_.start([buffer, mailbox, weak](const std::vector<std::uint8_t>& pcm) {
        const auto signal = buffer->append(pcm);
        if (auto level = inputLevel(pcm)) {
            mailbox->latest.store(*level, std::memory_order_relaxed);
            if (!mailbox->posted.exchange(true, std::memory_order_acq_rel)) {
                MainLoop::main().post([mailbox, weak] {
                    mailbox->posted.store(false, std::memory_order_release);
                    auto self = weak.lock();
                    if (self && self->onLevel) self->onLevel(mailbox->latest.load(std::memory_order_relaxed));
                });
            }
        }
        if (signal != CaptureCapacityMonitor::Signal::ok) {
            MainLoop::main().post([weak, signal, buffer] {
                if (auto self = weak.lock()) self->handleCapacity(signal, buffer);
            });
        }
    });
    if (!started) {
        const Error& error = started.error();
        if (AudioCapture::CaptureError::from(error)) {
            reportError(error.message);
        } else {
            reportError("音频采集启动失败：" + error.message);
        }
        return;
    }
    recording_ = RecordingSession{std::move(buffer), std::move(recognizer)};
    reportPhase(VoicePhase::recording);
}

void CloudVoiceInputCoordinator::handleCapacity(CaptureCapacityMonitor::Signal signal,
                                                const std::shared_ptr<PCMCaptureBuffer>& buffer) {
    // Only for the dictation that raised it, while it still records.
    if (!recording_ || recording_->buffer != buffer) return;
    if (signal == CaptureCapacityMonitor::Signal::approachingLimit) {
        reportCapacity("接近语音时长上限，请尽快收尾");
    } else if (signal == CaptureCapacityMonitor::Signal::reachedLimit) {
        reportCapacity("已达语音时长上限，自动收束录音");
        end();
    }
}

void CloudVoiceInputCoordinator::end() {
    if (!recording_) return;
    RecordingSession session = std::move(*recording_);
    recording_.reset();
    audio_.stop();
    reportPhase(VoicePhase::transcribing);
    std::vector<std::uint8_t> pcm = session.buffer->take();
    DebugTrace::log("voice end pcm=" + std::to_string(pcm.size()) + "B");
    if (pcm.empty()) {
        reportError("未采集到音频");
        return;
    }
    auto wav = WAVEncoder::encode(pcm, AudioFormat::pcm16kMono);
    if (!wav) {
        reportError(wav.error().message);
        return;
    }
    transcribing_ = true;
    finalTask_.emplace();
    const CancellationToken token = finalTask_->token();
    std::weak_ptr<CloudVoiceInputCoordinator> weak = weak_from_this();
    session.recognizer->transcribe(
        std::move(wav.value()), token,
        [weak](const std::string& partial) {
            if (auto self = weak.lock()) self->reportDraft(partial);
        },
        [weak, token](Result<std::string> transcript) {
            auto self = weak.lock();
            if (!self) return;
            if (transcript.ok()) {
                self->deliverFinal(transcript.value(), token);
                return;
            }
            if (!isCancelledError(transcript.error()) && !token.isCancelled()) {
                self->reportError(transcript.error().message);
            }
            self->finishTask();
        });
}

void CloudVoiceInputCoordinator::deliverFinal(const std::string& raw, const CancellationToken& cancel) {
    if (cancel.isCancelled()) {
        finishTask();
        return;
    }
    const HostAppProfile host = resolveHostProfile ? resolveHostProfile() : HostAppProfile::defaultProfile();
    auto transformer = services_.transformer ? services_.transformer() : nullptr;
    if (!transformer) {
        reportFinal(raw, raw);
        finishTask();
        return;
    }
    const TransformIntent intent = finalIntent;
    reportPhase(intent == TransformIntent::polishAndTranslate ? VoicePhase::translating : VoicePhase::polishing);
    reportDraft(raw);
    TransformContext context = TranslationService::context(host);
    std::weak_ptr<CloudVoiceInputCoordinator> weak = weak_from_this();
    transformer->transform(raw, intent, std::move(context), cancel, [weak, raw, cancel](Result<std::string> result) {
        auto self = weak.lock();
        if (!self) return;
        if (!cancel.isCancelled() && !(!result.ok() && isCancelledError(result.error()))) {
            // A failed or empty pass keeps the words as they were heard.
            const bool useful = result.ok() && !result.value().empty();
            self->reportFinal(raw, useful ? result.value() : raw);
        }
        self->finishTask();
    });
}

void CloudVoiceInputCoordinator::finishTask() { transcribing_ = false; }

void CloudVoiceInputCoordinator::cancel() {
    ++generation_;
    audio_.stop();
    recording_.reset();
    if (finalTask_) {
        finalTask_->cancel();
        finalTask_.reset();
    }
}

}  // namespace sivo
