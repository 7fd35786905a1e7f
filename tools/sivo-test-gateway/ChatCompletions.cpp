#include "Gateway.h"

// Chat completions: the text models answer with a scripted reply, else the user's own
// text; the speech models go to recognition.
namespace sivo::testgateway {

void Gateway::chatCompletions(const Request& req, Response& res) {
    std::string email;
    {
        std::lock_guard guard(lock_);
        auto who = bearer(req);
        if (!who) return replyError(res, 401, "未登录或登录已失效");
        email = *who;
        if (accounts_[email].balance <= 0) return replyError(res, 402, "余额不足");
    }
    auto body = parseObject(req.body);
    if (!body) return replyError(res, 400, "请求体不是 JSON 对象");
    if (!body->contains("model") || !(*body)["model"].is_string()) return replyError(res, 400, "缺少 model");
    std::string model = (*body)["model"];
    if (model == "qwen3-asr-flash" || model == "mimo-v2.5-asr") return recognise(req, email, *body, res);
    if (model != "deepseek-v4-flash" && model != "mimo-v2.5") return replyError(res, 400, "不支持的模型：" + model);
    if (req.body.size() > 262144) return replyError(res, 413, "请求体超过 256 KiB");
    if (body->contains("stream") && (*body)["stream"] == true) return replyError(res, 400, "文本模型不支持流式");
    const json& messages = (*body)["messages"];
    if (!messages.is_array() || messages.empty()) return replyError(res, 400, "缺少 messages");
    std::string userText;
    for (const auto& message : messages) {
        if (!message.is_object() || !message["role"].is_string() || !message["content"].is_string())
            return replyError(res, 400, "messages 格式不正确");
        if (message["role"] == "user") userText = message["content"];
    }
    std::string content;
    {
        std::lock_guard guard(lock_);
        if (!chatReplies_.empty()) {
            content = chatReplies_.front();
            chatReplies_.pop_front();
        } else {
            content = userText;  // deterministic: the user's text comes back
        }
        accounts_[email].balance -= chatPrice_;
    }
    replyJSON(res, 200,
              json{{"id", "chatcmpl-" + randomHex(8)},
                   {"object", "chat.completion"},
                   {"model", model},
                   {"choices", json::array({{{"index", 0},
                                             {"message", {{"role", "assistant"}, {"content", content}}},
                                             {"finish_reason", "stop"}}})},
                   {"usage", {{"prompt_tokens", 0}, {"completion_tokens", 0}}}});
}

}  // namespace sivo::testgateway
