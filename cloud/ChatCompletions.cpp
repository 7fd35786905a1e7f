#include "cloud/ChatCompletions.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "cloud/AccountTokenStore.h"
#include "cloud/GatewayCall.h"
#include "cloud/GatewayError.h"
#include "cloud/GatewayJson.h"
#include "cloud/SivoAccount.h"
#include "core/prefs/PreferencesStore.h"
#include "platform/base/Text.h"
#include "platform/net/HttpTransport.h"

namespace sivo {

namespace {

constexpr std::string_view kProviderKey = "sivo.voice.llmProvider";
constexpr std::string_view kPrefix = "ChatCompletions: ";

Error chatError(std::string message) { return ChatCompletionsError{std::move(message)}.toError(); }

// The first `limit` bytes as text; a character cut at the end becomes U+FFFD.
std::string quote(std::string_view body, std::size_t limit) {
    return text::decodeUtf8Lossy(body.substr(0, std::min(limit, body.size())));
}

}  // namespace

Error ChatCompletionsError::toError() const { return Error{std::string(errorDomain), 0, description()}; }

std::optional<ChatCompletionsError> ChatCompletionsError::from(const Error& error) {
    if (error.domain != errorDomain) return std::nullopt;
    std::string_view message = error.message;
    if (message.starts_with(kPrefix)) message.remove_prefix(kPrefix.size());
    return ChatCompletionsError{std::string(message)};
}

std::string ChatCompletions::rawValue(Provider provider) { return provider == Provider::mimo ? "mimo" : "deepSeek"; }

std::optional<ChatCompletions::Provider> ChatCompletions::fromRawValue(std::string_view raw) {
    if (raw == "deepSeek") return Provider::deepSeek;
    if (raw == "mimo") return Provider::mimo;
    return std::nullopt;
}

std::string ChatCompletions::title(Provider provider) { return provider == Provider::mimo ? "小米 MiMo" : "DeepSeek"; }

std::string ChatCompletions::model(Provider provider) {
    return provider == Provider::mimo ? "mimo-v2.5" : "deepseek-v4-flash";
}

ChatCompletions::Provider ChatCompletions::provider() {
    auto stored = PreferencesStore().string(kProviderKey);
    return stored && *stored == "mimo" ? Provider::mimo : Provider::deepSeek;
}

void ChatCompletions::setProvider(Provider provider) { (void)PreferencesStore().set(kProviderKey, rawValue(provider)); }

std::optional<ChatCompletions::Config> ChatCompletions::Config::fromAccount() {
    auto token = AccountTokenStore::read();
    if (!token) return std::nullopt;
    auto trimmed = text::trimWhitespaceAndNewlines(*token);
    if (trimmed.empty()) return std::nullopt;
    return Config{trimmed, ChatCompletions::model(provider())};
}

Result<std::string> ChatCompletions::Request::serializedBody() const {
    if (maxOutputTokens < 1 || maxOutputTokens > 4096) return chatError("maxOutputTokens 必须在 1...4096");
    std::string limitKey;
    if (config.model == "deepseek-v4-flash") {
        limitKey = "max_tokens";
    } else if (config.model == "mimo-v2.5") {
        limitKey = "max_completion_tokens";
    } else {
        return chatError("不支持的网关 model：" + config.model);
    }
    // JSON has no NaN or infinity; a writer refuses them rather than send null.
    if (!std::isfinite(temperature)) return Error{"json", 0, "JSON 编码失败：数值无效"};
    nlohmann::json body = {
        {"model", config.model},
        {"messages",
         nlohmann::json::array({{{"role", "system"}, {"content", system}}, {{"role", "user"}, {"content", user}}})},
        {"temperature", temperature},
        {"thinking", {{"type", "disabled"}}},
        {limitKey, maxOutputTokens},
    };
    try {
        return body.dump();
    } catch (const nlohmann::json::exception&) {
        return Error{"json", 0, "JSON 编码失败：文本不是 UTF-8"};
    }
}

Result<std::string> ChatCompletions::Request::body() const {
    auto bytes = serializedBody();
    if (!bytes) return bytes;
    if (bytes->size() > bodyByteLimit) return chatError("LLM 请求体超过 256 KiB 上限");
    return bytes;
}

Result<std::string> ChatCompletions::completeBlocking(const Request& request, double timeoutSeconds,
                                                      const CancellationToken& cancel) {
    HttpRequest http;
    http.method = "POST";
    http.url = SivoAccount::chatCompletionsURL();
    http.timeoutSeconds = timeoutSeconds;
    http.deadlineSeconds = deadlineFor(timeoutSeconds);
    http.headers.emplace_back("Content-Type", "application/json");
    http.headers.emplace_back("Authorization", "Bearer " + request.config.token);
    auto body = request.body();
    if (!body) return body.error();
    http.body = std::move(body.value());

    auto reply = HttpTransport::shared().perform(http, cancel);
    if (!reply) {
        const Error& error = reply.error();
        if (error.domain == kHttpErrorDomain && error.code == static_cast<int>(HttpErrorCode::notHTTP))
            return chatError("非 HTTP 响应");
        return error;
    }
    if (reply->status == 200) {
        auto json = gatewayjson::parse(reply->body);
        if (json && json->is_object()) {
            auto choices = json->find("choices");
            if (choices != json->end() && choices->is_array() && !choices->empty() && (*choices)[0].is_object()) {
                const auto& first = (*choices)[0];
                auto message = first.find("message");
                if (message != first.end() && message->is_object()) {
                    auto content = message->find("content");
                    if (content != message->end() && content->is_string())
                        return text::trimWhitespaceAndNewlines(content->get<std::string>());
                }
            }
        }
        return chatError("响应解析失败: " + quote(reply->body, 300));
    }
    if (auto gateway = GatewayError::map(reply->status)) return gateway->toError();
    return chatError("HTTP " + std::to_string(reply->status) + ": " + quote(reply->body, 500));
}

void ChatCompletions::complete(Request request, double timeoutSeconds, CancellationToken cancel,
                               Completion<std::string> completion) {
    startGatewayCall<std::string>(std::move(cancel), std::move(completion),
                                  [request = std::move(request), timeoutSeconds](const CancellationToken& token) {
                                      return completeBlocking(request, timeoutSeconds, token);
                                  });
}

}  // namespace sivo
