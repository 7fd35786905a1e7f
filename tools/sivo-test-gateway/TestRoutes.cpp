#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "Gateway.h"

// Test-only routes (never recorded):
//   GET  /test/health
//   GET  /test/auth/code?email=E          the code last mailed to E
//   POST /test/accounts {"email","balance_microyuan"?}   account + a fresh token
//   GET  /test/accounts?email=E           balance and number of live tokens
//   POST /test/prices {"chat"?,"asr"?,"meeting"?}
//   POST /test/faults FAULT or [FAULT...]; DELETE /test/faults
//        FAULT = {"path" (exact, or prefix ending in *), "method"?, "times"? (1; 0 =
//        always), "action"?, "status"?, "body"?, "content_type"?, "headers"?,
//        "delay_ms"?}; actions: "respond" (status and body, after the delay),
//        "stall" (no byte until the client gives up, or until the delay and then
//        the reply), "stall_body" (head and body, then silence), "cut" (close
//        without a byte), "cut_body" (head and part of the body, then close),
//        "garbage" (bytes that are not HTTP, then close), "trickle" (head, then the
//        body one byte every delay_ms), "keepalive" (head, then ": keep-alive"
//        lines every delay_ms until the client leaves), "delay" (hold the request
//        for delay_ms, then handle it as usual)
//   GET  /test/requests; DELETE /test/requests   every protocol request seen
//        ({"method","path","target","headers","body","body_size","body_sha256"})
//   POST /test/chat/replies {"replies":[...]}; DELETE /test/chat/replies
//   POST /test/asr/script {...}; DELETE /test/asr/script
//   POST /test/meeting/config {...}
//   GET  /test/meeting-jobs/ID; POST /test/meeting-jobs/ID/state {...}
namespace sivo::testgateway {

void Gateway::record(const Request& req) {
    json headers = json::object();
    for (const auto& [name, value] : req.headers) {
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
        headers[name] = value;
    }
    json entry = {{"method", req.method},         {"path", req.path},
                  {"target", req.target},         {"headers", headers},
                  {"body_size", req.body.size()}, {"body_sha256", sha256Hex(req.body)}};
    entry["body"] = req.body.size() <= (1u << 20) ? req.body : std::string();
    std::lock_guard guard(lock_);
    requests_.push_back(std::move(entry));
}

bool Gateway::applyFault(const Request& req, Response& res) {
    std::optional<Fault> fault;
    {
        std::lock_guard guard(lock_);
        for (auto it = faults_.begin(); it != faults_.end(); ++it) {
            if (!it->matches(req)) continue;
            fault = *it;
            if (it->times > 0 && --it->times == 0) faults_.erase(it);
            break;
        }
    }
    if (!fault) return false;
    const Fault& f = *fault;
    if (f.action == "delay") {
        std::this_thread::sleep_for(std::chrono::milliseconds(f.delayMs));
        return false;
    }
    if (f.action == "respond") {
        if (f.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(f.delayMs));
        res.status = f.status;
        for (const auto& [name, value] : f.headers) res.set_header(name, value);
        res.set_content(f.body, f.contentType);
        return true;
    }
    int fd = connectionSocket(req);
    if (f.action == "stall") {
        // Nothing at all until the client gives up (or the delay, when one is set,
        // has passed: then the status and body go out late).
        waitForPeerClose(fd, f.delayMs > 0 ? f.delayMs : 120000);
        if (f.delayMs > 0) {
            res.status = f.status;
            res.set_content(f.body, f.contentType);
        } else if (fd >= 0) {
            shutdown(fd, SHUT_RDWR);
        }
        return true;
    }
    if (f.action == "stall_body" || f.action == "cut_body") {
        bool stall = f.action == "stall_body";
        std::string body = f.body;
        int limit = f.delayMs > 0 ? f.delayMs : 120000;
        res.status = f.status;
        res.set_content_provider(body.size() + 4096, f.contentType,
                                 [body, stall, fd, limit](std::size_t, std::size_t, httplib::DataSink& sink) {
                                     sink.write(body.data(), body.size());
                                     if (stall) waitForPeerClose(fd, limit);
                                     return false;  // the promised rest never comes
                                 });
        return true;
    }
    if (f.action == "trickle" || f.action == "keepalive") {
        // Bytes keep coming, never a silence as long as the idle time-out: only an
        // overall deadline ends these.
        const bool trickle = f.action == "trickle";
        const std::string body = trickle ? (f.body.empty() ? std::string(4096, 'x') : f.body) : std::string();
        const auto pause = std::chrono::milliseconds(f.delayMs > 0 ? f.delayMs : 500);
        res.status = f.status;
        for (const auto& [name, value] : f.headers) res.set_header(name, value);
        res.set_chunked_content_provider(
            trickle ? f.contentType : "text/event-stream",
            [body, trickle, pause, sent = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
                std::this_thread::sleep_for(pause);
                if (trickle) {
                    if (sent >= body.size()) {
                        sink.done();
                        return true;
                    }
                    return sink.write(body.data() + sent++, 1);
                }
                static const std::string line = ": keep-alive\n";
                return sink.write(line.data(), line.size());
            });
        return true;
    }
    if (f.action == "garbage") {
        std::string bytes = f.body.empty() ? std::string("SIVO-NOT-HTTP \x01\x02\r\n\r\n") : f.body;
        if (fd >= 0) {
            (void)send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            shutdown(fd, SHUT_RDWR);
        }
        return true;
    }
    // "cut": the connection ends without a byte of reply.
    if (fd >= 0) shutdown(fd, SHUT_RDWR);
    return true;
}

void Gateway::installTestRoutes(httplib::Server& server) {
    server.Get("/test/health", [](const Request&, Response& res) { replyJSON(res, 200, json{{"ok", true}}); });

    server.Get("/test/auth/code", [this](const Request& req, Response& res) {
        std::lock_guard guard(lock_);
        auto it = codes_.find(req.get_param_value("email"));
        if (it == codes_.end()) return replyError(res, 404, "没有验证码");
        replyJSON(res, 200, json{{"code", it->second}});
    });

    // Creates or updates an account and signs it in: {"email", "balance_microyuan"?}.
    server.Post("/test/accounts", [this](const Request& req, Response& res) {
        auto body = parseObject(req.body);
        if (!body || !(*body)["email"].is_string()) return replyError(res, 400, "缺少 email");
        std::string email = (*body)["email"];
        std::lock_guard guard(lock_);
        auto& account = accounts_[email];
        if (account.email.empty()) account = Account{email, initialBalance_};
        if (body->contains("balance_microyuan")) account.balance = (*body)["balance_microyuan"];
        std::string token = "sivo_" + randomHex(24);
        tokens_[token] = email;
        replyJSON(res, 200, json{{"email", email}, {"token", token}, {"balance_microyuan", account.balance}});
    });

    server.Get("/test/accounts", [this](const Request& req, Response& res) {
        std::lock_guard guard(lock_);
        std::string email = req.get_param_value("email");
        auto it = accounts_.find(email);
        if (it == accounts_.end()) return replyError(res, 404, "账号不存在");
        int signedIn = 0;
        for (const auto& [token, owner] : tokens_) signedIn += owner == email;
        replyJSON(res, 200, json{{"email", email}, {"balance_microyuan", it->second.balance}, {"tokens", signedIn}});
    });

    server.Post("/test/prices", [this](const Request& req, Response& res) {
        auto body = parseObject(req.body);
        if (!body) return replyError(res, 400, "请求体不是 JSON 对象");
        std::lock_guard guard(lock_);
        chatPrice_ = body->value("chat", chatPrice_);
        asrPrice_ = body->value("asr", asrPrice_);
        meetingPrice_ = body->value("meeting", meetingPrice_);
        replyJSON(res, 200, json{{"chat", chatPrice_}, {"asr", asrPrice_}, {"meeting", meetingPrice_}});
    });

    // One fault or an array of them: {"method"?, "path", "times"?, "action"?,
    // "status"?, "body"?, "content_type"?, "headers"?, "delay_ms"?}.
    server.Post("/test/faults", [this](const Request& req, Response& res) {
        auto value = json::parse(req.body, nullptr, false);
        if (value.is_discarded()) return replyError(res, 400, "请求体不是 JSON");
        if (!value.is_array()) value = json::array({value});
        std::vector<Fault> added;
        for (const auto& item : value) {
            if (!item.is_object() || !item["path"].is_string()) return replyError(res, 400, "故障须含 path");
            Fault fault;
            fault.method = item.value("method", std::string());
            fault.path = item["path"];
            fault.times = item.value("times", 1);
            fault.action = item.value("action", std::string("respond"));
            fault.status = item.value("status", 500);
            fault.body = item.value("body", std::string());
            fault.contentType = item.value("content_type", std::string("application/json"));
            fault.delayMs = item.value("delay_ms", 0);
            if (item.contains("headers")) fault.headers = item["headers"].get<std::map<std::string, std::string>>();
            static const std::vector<std::string> actions = {"respond", "stall",   "stall_body", "cut",  "cut_body",
                                                             "garbage", "trickle", "keepalive",  "delay"};
            if (std::find(actions.begin(), actions.end(), fault.action) == actions.end())
                return replyError(res, 400, "未知的故障动作");
            added.push_back(fault);
        }
        std::lock_guard guard(lock_);
        faults_.insert(faults_.end(), added.begin(), added.end());
        replyJSON(res, 200, json{{"faults", faults_.size()}});
    });
    server.Delete("/test/faults", [this](const Request&, Response& res) {
        std::lock_guard guard(lock_);
        faults_.clear();
        replyJSON(res, 200, json{{"ok", true}});
    });

    server.Get("/test/requests", [this](const Request&, Response& res) {
        std::lock_guard guard(lock_);
        replyJSON(res, 200, json(requests_));
    });
    server.Delete("/test/requests", [this](const Request&, Response& res) {
        std::lock_guard guard(lock_);
        requests_.clear();
        replyJSON(res, 200, json{{"ok", true}});
    });

    server.Post("/test/chat/replies", [this](const Request& req, Response& res) {
        auto body = parseObject(req.body);
        if (!body || !(*body)["replies"].is_array()) return replyError(res, 400, "缺少 replies");
        std::lock_guard guard(lock_);
        for (const auto& reply : (*body)["replies"]) {
            if (!reply.is_string()) return replyError(res, 400, "回复须为文本");
            chatReplies_.push_back(reply);
        }
        replyJSON(res, 200, json{{"queued", chatReplies_.size()}});
    });

    server.Delete("/test/chat/replies", [this](const Request&, Response& res) {
        std::lock_guard guard(lock_);
        chatReplies_.clear();
        replyJSON(res, 200, json{{"ok", true}});
    });

    // {"pieces": [...], "done"?: true, "raw_chunks"?: [...], "line_delay_ms"?, "cut_after"?,
    // "hold_open_ms"?, "describe_audio"?}: the next recognitions stream these pieces as
    // events (or the raw chunks verbatim), each chunk after the delay, cut after
    // "cut_after" chunks, and keep the reply open for "hold_open_ms" after the last
    // one. With "describe_audio" the pieces tell the received WAV's rate, channels and
    // length ("收到音频：", "16000 Hz，", "1 声道，", "1.28 秒（40960 字节）").
    server.Post("/test/asr/script", [this](const Request& req, Response& res) {
        auto body = parseObject(req.body);
        if (!body) return replyError(res, 400, "请求体不是 JSON 对象");
        AsrScript script;
        script.pieces = body->value("pieces", std::vector<std::string>{});
        if (body->contains("raw_chunks")) script.rawChunks = (*body)["raw_chunks"].get<std::vector<std::string>>();
        script.done = body->value("done", true);
        script.lineDelayMs = body->value("line_delay_ms", 0);
        script.cutAfter = body->value("cut_after", -1);
        script.holdOpenMs = body->value("hold_open_ms", 0);
        script.describeAudio = body->value("describe_audio", false);
        std::lock_guard guard(lock_);
        asrScript_ = script;
        replyJSON(res, 200, json{{"ok", true}});
    });
    server.Delete("/test/asr/script", [this](const Request&, Response& res) {
        std::lock_guard guard(lock_);
        asrScript_.reset();
        replyJSON(res, 200, json{{"ok", true}});
    });

    // {"polls_to_ready"?, "upload_method"?, "upload_headers"?, "next_job_id"?,
    //  "fail_next"?: {"error_code", "retryable"}, "result"?: {source: result}}
    server.Post("/test/meeting/config", [this](const Request& req, Response& res) {
        auto body = parseObject(req.body);
        if (!body) return replyError(res, 400, "请求体不是 JSON 对象");
        std::lock_guard guard(lock_);
        pollsToReady_ = body->value("polls_to_ready", pollsToReady_);
        uploadMethod_ = body->value("upload_method", uploadMethod_);
        if (body->contains("upload_headers"))
            extraUploadHeaders_ = (*body)["upload_headers"].get<std::map<std::string, std::string>>();
        if (body->contains("next_job_id")) nextJobID_ = (*body)["next_job_id"].get<std::string>();
        if (body->contains("fail_next")) failNext_ = (*body)["fail_next"];
        if (body->contains("result")) scriptedResult_ = (*body)["result"];
        replyJSON(res, 200, json{{"ok", true}});
    });

    server.Get(R"(/test/meeting-jobs/([^/]+))", [this](const Request& req, Response& res) {
        std::lock_guard guard(lock_);
        auto it = jobs_.find(req.matches[1]);
        if (it == jobs_.end()) return replyError(res, 404, "任务不存在");
        json reply = jobJSON(it->second);
        reply["owner"] = it->second.owner;
        reply["client_meeting_id"] = it->second.clientMeetingID;
        reply["attempt_id"] = it->second.attemptID;
        for (std::size_t i = 0; i < it->second.tracks.size(); ++i) {
            const Track& track = it->second.tracks[i];
            reply["tracks"][i]["uploaded"] = track.uploaded;
            reply["tracks"][i]["received_bytes"] = track.receivedBytes;
            reply["tracks"][i]["content_length"] = track.contentLength;
            reply["tracks"][i]["sha256"] = track.sha256;
        }
        replyJSON(res, 200, reply);
    });

    // {"state", "retryable"?, "error_code"?}: puts a job into any state.
    server.Post(R"(/test/meeting-jobs/([^/]+)/state)", [this](const Request& req, Response& res) {
        auto body = parseObject(req.body);
        if (!body || !(*body)["state"].is_string()) return replyError(res, 400, "缺少 state");
        std::lock_guard guard(lock_);
        auto it = jobs_.find(req.matches[1]);
        if (it == jobs_.end()) return replyError(res, 404, "任务不存在");
        Job& job = it->second;
        std::string state = (*body)["state"];
        if (state == "ready") {
            finishWork(job);
        } else {
            job.state = state;
        }
        if (body->contains("retryable")) job.retryable = (*body)["retryable"];
        if (body->contains("error_code")) {
            const json& code = (*body)["error_code"];
            job.errorCode = code.is_string() ? std::optional<std::string>(code.get<std::string>()) : std::nullopt;
        }
        replyJSON(res, 200, jobJSON(job));
    });
}

}  // namespace sivo::testgateway
