#include "Gateway.h"

// Accounts: e-mail codes, tokens, sign-out and the balance.
namespace sivo::testgateway {

std::optional<std::string> Gateway::bearer(const Request& req) {
    std::string header = req.get_header_value("Authorization");
    if (header.rfind("Bearer ", 0) != 0) return std::nullopt;
    auto it = tokens_.find(header.substr(7));
    if (it == tokens_.end()) return std::nullopt;
    return it->second;
}

void Gateway::requestCode(const Request& req, Response& res) {
    auto body = parseObject(req.body);
    if (!body || !body->contains("email") || !(*body)["email"].is_string()) return replyError(res, 400, "缺少 email");
    std::string email = (*body)["email"];
    if (email.find('@') == std::string::npos) return replyError(res, 400, "邮箱格式不正确");
    std::lock_guard guard(lock_);
    codes_[email] = randomCode();
    replyJSON(res, 200, json{{"ok", true}});
}

void Gateway::login(const Request& req, Response& res) {
    auto body = parseObject(req.body);
    if (!body || !(*body)["email"].is_string() || !(*body)["code"].is_string())
        return replyError(res, 400, "缺少 email 或 code");
    std::string email = (*body)["email"], code = (*body)["code"];
    std::lock_guard guard(lock_);
    auto it = codes_.find(email);
    if (it == codes_.end() || it->second != code) return replyError(res, 400, "验证码错误或已过期");
    codes_.erase(it);
    if (!accounts_.count(email)) accounts_[email] = Account{email, initialBalance_};
    std::string token = "sivo_" + randomHex(24);
    tokens_[token] = email;
    replyJSON(res, 200, json{{"token", token}});
}

void Gateway::logout(const Request& req, Response& res) {
    std::lock_guard guard(lock_);
    if (!bearer(req)) return replyError(res, 401, "未登录或登录已失效");
    tokens_.erase(req.get_header_value("Authorization").substr(7));
    replyJSON(res, 200, json{{"ok", true}});
}

void Gateway::me(const Request& req, Response& res) {
    std::lock_guard guard(lock_);
    auto email = bearer(req);
    if (!email) return replyError(res, 401, "未登录或登录已失效");
    replyJSON(res, 200, json{{"email", *email}, {"balance_microyuan", accounts_[*email].balance}});
}

}  // namespace sivo::testgateway
