#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/transform/BatchSpeechRecognizer.h"
#include "platform/base/Result.h"
#include "platform/net/HttpTransport.h"

namespace sivo {

// The failure of a recognition that is neither a sign-in or balance problem
// (GatewayError) nor a transport error. As an Error it has domain "voiceASR",
// code 0 and the message "VoiceASR: " + message.
struct VoiceASRError {
    static constexpr std::string_view errorDomain = "voiceASR";
    std::string message;
    std::string description() const { return "VoiceASR: " + message; }
    bool operator==(const VoiceASRError&) const = default;
    Error toError() const;
    static std::optional<VoiceASRError> from(const Error& error);
};

// The speech recognition models the user can choose. The raw value is what the
// settings store under "sivo.voice.asrModel".
class VoiceASRModel {
public:
    enum Case { qwen, mimo };

    constexpr VoiceASRModel(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }

    static std::vector<VoiceASRModel> allCases() { return {qwen, mimo}; }
    // Exactly "qwen" or "mimo"; nothing for any other text.
    static std::optional<VoiceASRModel> fromRawValue(std::string_view raw);
    std::string_view rawValue() const;
    std::string_view title() const;
    // The gateway's model identifier.
    std::string_view modelIdentifier() const;
    // The "asr_options" object sent with this model, as JSON text.
    std::string_view asrOptions() const;

    // A recogniser for the stored account token and this model; nothing when no
    // account is signed in. It keeps the token it was made with.
    std::shared_ptr<BatchSpeechRecognizer> recognizerFromAccount() const;

private:
    Case value_;
};

// Streamed recognition of one WAV clip through the gateway's chat-completion
// endpoint: the clip goes up as a base64 data URL, the text comes back as
// server-sent events.
class GatewayBatchRecognizer final : public BatchSpeechRecognizer {
public:
    static constexpr double timeoutSeconds = 60;
    // The longest clip the upload budget allows is about four minutes; its upload
    // and recognition end well inside ten.
    static constexpr double deadlineSeconds = 600;
    // A base64 text longer than this is refused before anything is sent.
    static constexpr std::size_t base64ByteLimit = 10485760;
    // After a failure status, body lines are gathered until this many bytes.
    static constexpr std::size_t failureQuoteBytes = 501;
    // A transcript, and the reply that carries it, end well below these (four
    // minutes of speech are a few kilobytes); past them the reply fails as one too
    // large, instead of growing for the whole deadline.
    static constexpr std::size_t transcriptByteLimit = 1u << 20;
    static constexpr std::size_t replyByteLimit = 16u << 20;

    GatewayBatchRecognizer(std::string token, VoiceASRModel model) : token_(std::move(token)), model_(model) {}
    const std::string& token() const { return token_; }
    VoiceASRModel model() const { return model_; }

    // Partials run on the main loop in order; the reply is read on only after each
    // has run, so the caller sees a growing text. The completion carries the
    // trimmed transcript, which may be empty.
    void transcribe(std::vector<std::uint8_t> wav, CancellationToken cancel, PartialHandler onPartial,
                    Completion<std::string> completion) override;

    // The same on the calling thread (a worker); `onPartial` runs there too.
    Result<std::string> transcribeBlocking(std::span<const std::uint8_t> wav, const PartialHandler& onPartial,
                                           const CancellationToken& cancel = {}) const;

    // The JSON request body; fails when the clip's base64 text is over the limit.
    static Result<std::string> requestBody(VoiceASRModel model, std::span<const std::uint8_t> wav);
    // The request with its headers and body.
    Result<HttpRequest> request(std::span<const std::uint8_t> wav) const;
    // Sends a prepared request and reads the event stream.
    static Result<std::string> stream(const HttpRequest& request, const PartialHandler& onPartial,
                                      const CancellationToken& cancel = {});

private:
    std::string token_;
    VoiceASRModel model_;
};

}  // namespace sivo
