#include "cloud/GatewayBatchRecognizer.h"

#include <glib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>

#include "cloud/AccountTokenStore.h"
#include "cloud/GatewayCall.h"
#include "cloud/GatewayError.h"
#include "cloud/GatewayJson.h"
#include "cloud/SivoAccount.h"
#include "platform/base/Text.h"

namespace sivo {

namespace {

constexpr std::string_view kPrefix = "VoiceASR: ";

Error asrError(std::string message) { return VoiceASRError{std::move(message)}.toError(); }

std::string base64(std::span<const std::uint8_t> bytes) {
    gchar* encoded = g_base64_encode(bytes.data(), bytes.size());
    std::string text(encoded);
    g_free(encoded);
    return text;
}

// The piece of text one event carries, or nothing for a line to skip.
std::optional<std::string> eventContent(std::string_view payload) {
    auto json = gatewayjson::parse(payload);
    if (!json || !json->is_object()) return std::nullopt;
    auto choices = json->find("choices");
    if (choices == json->end() || !choices->is_array() || choices->empty()) return std::nullopt;
    const auto& first = (*choices)[0];
    if (!first.is_object()) return std::nullopt;
    auto delta = first.find("delta");
    if (delta == first.end() || !delta->is_object()) return std::nullopt;
    auto content = delta->find("content");
    if (content == delta->end() || !content->is_string()) return std::nullopt;
    return content->get<std::string>();
}

// Runs the handler on the main loop and waits until it has run (or the call is
// cancelled), so that the reader never gets ahead of what the caller has seen.
// The handler reads the reader's own text, not a copy of it: a long stream of
// small pieces would otherwise copy the whole transcript once per piece. The
// reader leaves only once the handler has run or can no longer start.
void deliverOnMain(const BatchSpeechRecognizer::PartialHandler& onPartial, const std::string& text,
                   const CancellationToken& cancel) {
    enum class Step { posted, running, done, abandoned };
    struct Handoff {
        std::mutex lock;
        std::condition_variable ran;
        Step step = Step::posted;
    };
    auto handoff = std::make_shared<Handoff>();
    MainLoop::main().post([handoff, onPartial, text = &text, cancel] {
        {
            std::lock_guard guard(handoff->lock);
            if (handoff->step == Step::abandoned) return;
            handoff->step = Step::running;
        }
        if (onPartial && !cancel.isCancelled()) onPartial(*text);
        std::lock_guard guard(handoff->lock);
        handoff->step = Step::done;
        handoff->ran.notify_all();
    });
    std::unique_lock guard(handoff->lock);
    while (handoff->step != Step::done) {
        if (cancel.isCancelled() && handoff->step == Step::posted) {
            handoff->step = Step::abandoned;
            return;
        }
        handoff->ran.wait_for(guard, std::chrono::milliseconds(50));
    }
}

}  // namespace

Error VoiceASRError::toError() const { return Error{std::string(errorDomain), 0, description()}; }

std::optional<VoiceASRError> VoiceASRError::from(const Error& error) {
    if (error.domain != errorDomain) return std::nullopt;
    std::string_view message = error.message;
    if (message.starts_with(kPrefix)) message.remove_prefix(kPrefix.size());
    return VoiceASRError{std::string(message)};
}

std::optional<VoiceASRModel> VoiceASRModel::fromRawValue(std::string_view raw) {
    if (raw == "qwen") return VoiceASRModel(qwen);
    if (raw == "mimo") return VoiceASRModel(mimo);
    return std::nullopt;
}

std::string_view VoiceASRModel::rawValue() const { return value_ == mimo ? "mimo" : "qwen"; }

std::string_view VoiceASRModel::title() const { return value_ == mimo ? "小米 MiMo" : "千问百炼"; }

std::string_view VoiceASRModel::modelIdentifier() const { return value_ == mimo ? "mimo-v2.5-asr" : "qwen3-asr-flash"; }

std::string_view VoiceASRModel::asrOptions() const {
    return value_ == mimo ? R"({"language":"auto"})" : R"({"enable_itn":false})";
}

std::shared_ptr<BatchSpeechRecognizer> VoiceASRModel::recognizerFromAccount() const {
    auto token = AccountTokenStore::read();
    if (!token) return nullptr;
    return std::make_shared<GatewayBatchRecognizer>(*token, *this);
}

Result<std::string> GatewayBatchRecognizer::requestBody(VoiceASRModel model, std::span<const std::uint8_t> wav) {
    // Four characters for every started group of three bytes; checked before the
    // text is made, so an oversized clip costs no copy.
    std::size_t encodedLength = (wav.size() + 2) / 3 * 4;
    if (encodedLength > base64ByteLimit) return asrError("音频过长（Base64 超 10MB 上限）");
    nlohmann::ordered_json audio = {{"data", "data:audio/wav;base64," + base64(wav)}};
    nlohmann::ordered_json part = {{"type", "input_audio"}, {"input_audio", std::move(audio)}};
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["model"] = std::string(model.modelIdentifier());
    body["messages"] = nlohmann::ordered_json::array(
        {nlohmann::ordered_json{{"role", "user"}, {"content", nlohmann::ordered_json::array({std::move(part)})}}});
    body["asr_options"] = nlohmann::ordered_json::parse(model.asrOptions());
    body["stream"] = true;
    return body.dump();
}

Result<HttpRequest> GatewayBatchRecognizer::request(std::span<const std::uint8_t> wav) const {
    auto body = requestBody(model_, wav);
    if (!body) return body.error();
    HttpRequest http;
    http.method = "POST";
    http.url = SivoAccount::chatCompletionsURL();
    http.timeoutSeconds = timeoutSeconds;
    http.deadlineSeconds = deadlineSeconds;
    http.headers.emplace_back("Authorization", "Bearer " + token_);
    http.headers.emplace_back("Content-Type", "application/json");
    http.body = std::move(body.value());
    // One event line is small; a line this long is not one.
    http.maxResponseBytes = 1u << 20;
    http.maxStreamedBytes = replyByteLimit;
    return http;
}

Result<std::string> GatewayBatchRecognizer::stream(const HttpRequest& request, const PartialHandler& onPartial,
                                                   const CancellationToken& cancel) {
    int status = 0;
    std::string collected;  // the body of a failure status
    std::string transcript;
    bool tooLong = false;
    auto onHead = [&](const HttpResponseHead& head) {
        status = head.status;
        // These two mean the same whatever the body says; it is not read.
        return status != 401 && status != 402;
    };
    auto onLine = [&](std::string_view line) {
        if (status != 200) {
            collected += text::decodeUtf8Lossy(line);
            return collected.size() < failureQuoteBytes;
        }
        if (!line.starts_with("data:")) return true;
        std::string payload = text::trimWhitespace(line.substr(5));
        if (payload == "[DONE]") return false;
        auto content = eventContent(payload);
        if (!content || content->empty()) return true;
        if (transcript.size() + content->size() > transcriptByteLimit) {
            tooLong = true;
            return false;
        }
        transcript += *content;
        if (onPartial) onPartial(transcript);
        return !cancel.isCancelled();
    };
    auto head = HttpTransport::shared().performLines(request, cancel, onHead, onLine);
    if (!head) {
        const Error& error = head.error();
        // Whatever answered, it was not the gateway: no transcript can be taken from it.
        if (error.domain == kHttpErrorDomain && error.code == static_cast<int>(HttpErrorCode::notHTTP))
            return asrError("非 HTTP 响应");
        return error;
    }
    if (cancel.isCancelled()) return cancelledError();
    if (tooLong)
        return Error{std::string(kHttpErrorDomain), static_cast<int>(HttpErrorCode::responseTooLarge), "响应过大"};
    if (auto gateway = GatewayError::map(head->status)) return gateway->toError();
    if (head->status != 200) return asrError("HTTP " + std::to_string(head->status) + ": " + collected);
    return text::trimWhitespaceAndNewlines(transcript);
}

Result<std::string> GatewayBatchRecognizer::transcribeBlocking(std::span<const std::uint8_t> wav,
                                                               const PartialHandler& onPartial,
                                                               const CancellationToken& cancel) const {
    auto http = request(wav);
    if (!http) return http.error();
    return stream(*http, onPartial, cancel);
}

void GatewayBatchRecognizer::transcribe(std::vector<std::uint8_t> wav, CancellationToken cancel,
                                        PartialHandler onPartial, Completion<std::string> completion) {
    startGatewayCall<std::string>(
        std::move(cancel), std::move(completion),
        [token = token_, model = model_, wav = std::move(wav),
         onPartial = std::move(onPartial)](const CancellationToken& call) -> Result<std::string> {
            GatewayBatchRecognizer recognizer(token, model);
            PartialHandler onMain = [&](const std::string& text) { deliverOnMain(onPartial, text, call); };
            return recognizer.transcribeBlocking(wav, onMain, call);
        });
}

}  // namespace sivo
