#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "cloud/GatewayBatchRecognizer.h"
#include "core/transform/BatchSpeechRecognizer.h"
#include "core/transform/TextTransformer.h"
#include "platform/audio/AudioCapture.h"
#include "shell/ports/VoiceInputCoordinator.h"
#include "shell/voice/PCMCaptureBuffer.h"

namespace sivo {

// The working voice coordinator: one dictation from the first press of the voice
// key to the final text. It checks the account and the microphone permission,
// records 16 kHz mono PCM while watching the upload limit, publishes the input
// level, and at the end sends the clip as WAV to the recogniser (partial text as
// drafts) and the transcript to the language model under `finalIntent`. It reports
// only through the callbacks, all on the main loop. Make it with create(): the
// capture thread and the asynchronous steps reach it through weak handles.
class CloudVoiceInputCoordinator final : public VoiceInputCoordinator,
                                         public std::enable_shared_from_this<CloudVoiceInputCoordinator> {
public:
    // Where the coordinator gets its recogniser, its language model and its audio.
    struct Services {
        // A recogniser for the signed-in account and the model; nothing when signed out.
        std::function<std::shared_ptr<BatchSpeechRecognizer>(VoiceASRModel)> recognizer;
        // The language model of the signed-in account; nothing when signed out.
        std::function<std::shared_ptr<TextTransformer>()> transformer;
        // The microphone's backend (SIVO_AUDIO_SOURCE when empty).
        AudioCapture::SourceFactory audioSource;

        // The gateway for both, the backend SIVO_AUDIO_SOURCE names.
        static Services gateway();
    };

    static std::shared_ptr<CloudVoiceInputCoordinator> create(Services services = Services::gateway());
    ~CloudVoiceInputCoordinator() override;

    bool recording() const override { return recording_.has_value(); }
    bool transcribing() const override { return transcribing_; }
    void begin() override;
    void end() override;
    void cancel() override;

    // Bytes recorded so far in the running dictation (0 when none).
    std::size_t capturedByteCount() const;

    // The level shown for a chunk of 16-bit PCM: 0 at −50 dBFS RMS and below, 1 at
    // −10 dBFS and above, linear in decibels between; nothing for less than a sample.
    static std::optional<float> inputLevel(std::span<const std::uint8_t> pcm16);

    static constexpr double warningLeadSeconds = 20;
    static constexpr double safetyLeadSeconds = 1;

private:
    struct RecordingSession {
        std::shared_ptr<PCMCaptureBuffer> buffer;
        std::shared_ptr<BatchSpeechRecognizer> recognizer;
    };
    struct LevelMailbox;

    explicit CloudVoiceInputCoordinator(Services services);

    void startRecording(std::shared_ptr<BatchSpeechRecognizer> recognizer);
    void handleCapacity(CaptureCapacityMonitor::Signal signal, const std::shared_ptr<PCMCaptureBuffer>& buffer);
    void deliverFinal(const std::string& raw, const CancellationToken& cancel);
    void finishTask();

    void reportDraft(const std::string& text);
    void reportFinal(const std::string& raw, const std::string& final);
    void reportError(const std::string& message);
    void reportPhase(VoicePhase phase);
    void reportCapacity(const std::string& message);

    Services services_;
    AudioCapture audio_;
    std::optional<RecordingSession> recording_;
    bool transcribing_ = false;
    std::optional<CancellationSource> finalTask_;
    std::uint64_t generation_ = 0;
};

}  // namespace sivo
