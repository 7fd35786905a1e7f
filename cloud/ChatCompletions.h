#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/transform/AsyncCompletion.h"
#include "platform/base/Result.h"

namespace sivo {

// The failure of a chat-completion request. As an Error it has domain
// "chatCompletions", code 0 and the message "ChatCompletions: " + message.
struct ChatCompletionsError {
    static constexpr std::string_view errorDomain = "chatCompletions";

    std::string message;

    std::string description() const { return "ChatCompletions: " + message; }
    bool operator==(const ChatCompletionsError&) const = default;

    Error toError() const;
    static std::optional<ChatCompletionsError> from(const Error& error);
};

// The one client through which every language-model feature asks the gateway for
// text: one system and one user message in, the first choice's text out.
class ChatCompletions {
public:
    enum class Provider { deepSeek, mimo };

    static std::vector<Provider> allCases() { return {Provider::deepSeek, Provider::mimo}; }
    static std::string rawValue(Provider provider);
    static std::optional<Provider> fromRawValue(std::string_view raw);
    static std::string title(Provider provider);
    // The gateway's model identifier for the provider.
    static std::string model(Provider provider);

    // The preference "sivo.voice.llmProvider", read on every access.
    static Provider provider();
    static void setProvider(Provider provider);

    struct Config {
        std::string token;
        std::string model;

        // The stored token with the current provider's model; nothing when signed out.
        static std::optional<Config> fromAccount();
        bool operator==(const Config&) const = default;
    };

    static constexpr std::size_t bodyByteLimit = 262144;

    struct Request {
        Config config;
        std::string system;
        std::string user;
        double temperature = 0;
        int maxOutputTokens = 0;

        // The JSON body with no size limit (the request-size budgets measure it).
        Result<std::string> serializedBody() const;
        // The body as sent: fails when it is larger than bodyByteLimit.
        Result<std::string> body() const;
    };

    // The overall deadline of a call with this idle time-out: the longest reply
    // (4096 tokens of minutes) streams in well under four idle time-outs.
    static constexpr double deadlineFor(double timeoutSeconds) { return 60 + 4 * timeoutSeconds; }

    // Asks the gateway; `timeoutSeconds` is the idle time-out of the transfer.
    static void complete(Request request, double timeoutSeconds, CancellationToken cancel,
                         Completion<std::string> completion);
    static Result<std::string> completeBlocking(const Request& request, double timeoutSeconds,
                                                const CancellationToken& cancel = {});
};

}  // namespace sivo
