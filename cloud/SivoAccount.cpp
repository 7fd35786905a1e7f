#include "cloud/SivoAccount.h"

#include <charconv>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "cloud/AccountTokenStore.h"
#include "cloud/GatewayCall.h"
#include "cloud/GatewayJson.h"
#include "platform/base/Text.h"
#include "platform/net/HttpTransport.h"

namespace sivo {

namespace {

constexpr std::string_view kBuiltInGatewayBase = "https://gateway.sivo.tolm.com/";

SivoAccount::AccountError accountError(std::int64_t status, std::string message) {
    return SivoAccount::AccountError{status, std::move(message)};
}

}  // namespace

std::string SivoAccount::gatewayBase() {
    if (const char* base = std::getenv("SIVO_GATEWAY_BASE"); base && *base) return base;
    return std::string(kBuiltInGatewayBase);
}

std::string SivoAccount::url(std::string_view path) {
    std::string base = gatewayBase();
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    if (base.empty() || base.back() != '/') base += '/';
    return base + std::string(path);
}

std::string SivoAccount::chatCompletionsURL() { return url("v1/chat/completions"); }

std::string SivoAccount::gatewayHost() { return HttpTransport::hostOf(gatewayBase()).value_or(""); }

std::string SivoAccount::Me::balanceDisplay() const {
    // to_chars never looks at the locale, unlike printf's "%.2f".
    char digits[64];
    double yuan = static_cast<double>(balanceMicroyuan) / 1000000.0;
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, yuan, std::chars_format::fixed, 2);
    if (error != std::errc()) return "¥";
    return "¥" + std::string(digits, end);
}

Error SivoAccount::AccountError::toError() const {
    return Error{std::string(errorDomain), static_cast<int>(statusCode), message};
}

std::optional<SivoAccount::AccountError> SivoAccount::AccountError::from(const Error& error) {
    if (error.domain != errorDomain) return std::nullopt;
    return AccountError{error.code, error.message};
}

Result<std::string> SivoAccount::request(std::string_view method, std::string_view path,
                                         const std::optional<Body>& body, bool authorized,
                                         const CancellationToken& cancel, const std::optional<std::string>& given) {
    HttpRequest request;
    request.method = std::string(method);
    request.url = url(path);
    request.timeoutSeconds = timeoutSeconds;
    request.deadlineSeconds = deadlineSeconds;
    if (body) {
        nlohmann::json object = nlohmann::json::object();
        for (const auto& [key, value] : *body) object[key] = value;
        try {
            request.body = object.dump();
        } catch (const nlohmann::json::exception&) {
            return Error{"json", 0, "JSON 编码失败"};
        }
        request.headers.emplace_back("Content-Type", "application/json");
    }
    if (authorized) {
        auto token = given ? given : AccountTokenStore::read();
        if (!token) return accountError(401, "未登录 Sivo 账号").toError();
        request.headers.emplace_back("Authorization", "Bearer " + *token);
    }

    auto reply = HttpTransport::shared().perform(request, cancel);
    if (!reply) {
        const Error& error = reply.error();
        if (error.domain == kHttpErrorDomain && error.code == static_cast<int>(HttpErrorCode::notHTTP))
            return accountError(0, "非 HTTP 响应").toError();
        return error;
    }
    if (reply->status == 200) return std::move(reply->body);

    std::string message = "HTTP " + std::to_string(reply->status);
    if (auto json = gatewayjson::parse(reply->body); json && json->is_object()) {
        if (auto it = json->find("error"); it != json->end() && it->is_string()) message = it->get<std::string>();
    }
    return accountError(reply->status, std::move(message)).toError();
}

Result<SivoAccount::Me> SivoAccount::parseMe(std::string_view bytes) {
    auto failure = accountError(0, "账号响应解析失败").toError();
    auto json = gatewayjson::parse(bytes);
    if (!json || !json->is_object()) return failure;
    auto email = json->find("email");
    auto balance = json->find("balance_microyuan");
    if (email == json->end() || !email->is_string() || balance == json->end()) return failure;
    auto microyuan = gatewayjson::wholeInt64(*balance);
    if (!microyuan) return failure;
    return Me{email->get<std::string>(), *microyuan};
}

Result<void> SivoAccount::requestCodeBlocking(const std::string& email, const CancellationToken& cancel) {
    auto reply = request("POST", "v1/auth/code", Body{{"email", email}}, false, cancel);
    if (!reply) return reply.error();
    return {};
}

Result<void> SivoAccount::loginBlocking(const std::string& email, const std::string& code,
                                        const CancellationToken& cancel) {
    auto reply = request("POST", "v1/auth/login", Body{{"email", email}, {"code", code}}, false, cancel);
    if (!reply) return reply.error();
    auto json = gatewayjson::parse(*reply);
    std::optional<std::string> token;
    if (json && json->is_object()) {
        if (auto it = json->find("token"); it != json->end() && it->is_string())
            token = text::trimWhitespaceAndNewlines(it->get<std::string>());
    }
    // A blank token would leave the user signed out while the call said otherwise.
    if (!token || token->empty()) return accountError(0, "登录响应解析失败").toError();
    if (!AccountTokenStore::write(*token)) return accountError(0, "无法保存登录凭据").toError();
    return {};
}

void SivoAccount::logoutBlocking(const CancellationToken& cancel) {
    const auto token = AccountTokenStore::read();
    if (!token) return;
    (void)request("POST", "v1/auth/logout", Body{}, true, cancel, token);
    // A sign-in that stored a newer token meanwhile keeps it.
    AccountTokenStore::removeIfStill(*token);
}

Result<SivoAccount::Me> SivoAccount::meBlocking(const CancellationToken& cancel,
                                                const std::optional<std::string>& token) {
    auto reply = request("GET", "v1/me", std::nullopt, true, cancel, token);
    if (!reply) return reply.error();
    return parseMe(*reply);
}

void SivoAccount::requestCode(std::string email, CancellationToken cancel, Completion<void> completion) {
    startGatewayCall<void>(
        std::move(cancel), std::move(completion),
        [email = std::move(email)](const CancellationToken& token) { return requestCodeBlocking(email, token); });
}

void SivoAccount::login(std::string email, std::string code, CancellationToken cancel, Completion<void> completion) {
    startGatewayCall<void>(std::move(cancel), std::move(completion),
                           [email = std::move(email), code = std::move(code)](const CancellationToken& token) {
                               return loginBlocking(email, code, token);
                           });
}

void SivoAccount::logout(CancellationToken cancel, Completion<void> completion) {
    startGatewayCall<void>(std::move(cancel), std::move(completion), [](const CancellationToken& token) {
        logoutBlocking(token);
        return Result<void>();
    });
}

void SivoAccount::me(CancellationToken cancel, Completion<Me> completion) {
    startGatewayCall<Me>(std::move(cancel), std::move(completion),
                         [](const CancellationToken& token) { return meBlocking(token); });
}

void SivoAccount::me(std::string token, CancellationToken cancel, Completion<Me> completion) {
    startGatewayCall<Me>(std::move(cancel), std::move(completion),
                         [token = std::move(token)](const CancellationToken& c) { return meBlocking(c, token); });
}

}  // namespace sivo
