#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/transform/AsyncCompletion.h"
#include "platform/base/Result.h"

namespace sivo {

// The gateway's base address and the four account calls: ask for an e-mail code,
// sign in, sign out, query the account. Every call follows AsyncCompletion.h: it
// returns at once and completes on the main loop. The *Blocking forms do the same
// work on the calling thread (worker threads only).
class SivoAccount {
public:
    // The built-in https address, or SIVO_GATEWAY_BASE when that is set (tests and
    // private deployments). Read on every call.
    static std::string gatewayBase();
    // The base with `path` ("v1/me") appended as path components.
    static std::string url(std::string_view path);
    static std::string chatCompletionsURL();
    // The host name of the gateway base ("" when it does not parse).
    static std::string gatewayHost();

    struct Me {
        std::string email;
        std::int64_t balanceMicroyuan = 0;

        // "¥" and the balance in yuan with two fraction digits, whatever the locale.
        std::string balanceDisplay() const;
        bool operator==(const Me&) const = default;
    };

    // Every failure of the account calls but transport errors. As an Error it has
    // domain "account", the status (0 when none) as code, and the message alone.
    struct AccountError {
        static constexpr std::string_view errorDomain = "account";

        std::int64_t statusCode = 0;
        std::string message;

        bool isUnauthorized() const { return statusCode == 401; }
        const std::string& description() const { return message; }
        bool operator==(const AccountError&) const = default;

        Error toError() const;
        static std::optional<AccountError> from(const Error& error);
    };

    static void requestCode(std::string email, CancellationToken cancel, Completion<void> completion);
    // Stores the issued token; fails when no usable token came back or it cannot be saved.
    static void login(std::string email, std::string code, CancellationToken cancel, Completion<void> completion);
    // Tells the gateway, then removes the stored token whatever the answer (unless a
    // sign-in stored a newer one meanwhile); never fails (only a cancelled caller
    // receives the cancellation error).
    static void logout(CancellationToken cancel, Completion<void> completion);
    static void me(CancellationToken cancel, Completion<Me> completion);
    // The query made with `token` instead of the stored one (whoever must tell
    // which sign-in an answer is about).
    static void me(std::string token, CancellationToken cancel, Completion<Me> completion);

    static Result<void> requestCodeBlocking(const std::string& email, const CancellationToken& cancel = {});
    static Result<void> loginBlocking(const std::string& email, const std::string& code,
                                      const CancellationToken& cancel = {});
    static void logoutBlocking(const CancellationToken& cancel = {});
    static Result<Me> meBlocking(const CancellationToken& cancel = {},
                                 const std::optional<std::string>& token = std::nullopt);

    static constexpr double timeoutSeconds = 15;
    static constexpr double deadlineSeconds = 60;

private:
    using Body = std::map<std::string, std::string>;
    static Result<std::string> request(std::string_view method, std::string_view path, const std::optional<Body>& body,
                                       bool authorized, const CancellationToken& cancel,
                                       const std::optional<std::string>& token = std::nullopt);
    static Result<Me> parseMe(std::string_view bytes);
};

}  // namespace sivo
