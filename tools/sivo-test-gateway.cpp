// sivo-test-gateway: a stateful stand-in for the Sivo gateway, on loopback only.
//
//   sivo-test-gateway [--tls DIR] [--port N] [--initial-balance MICROYUAN]
//
// Prints the port it listens on as the first line of standard output, then serves
// until it is killed (it also ends when its parent dies). With --tls it makes a
// throw-away certificate authority and a server certificate for 127.0.0.1 and
// localhost, writes the authority to DIR/ca.pem and speaks https.
//
// The gateway protocol: POST v1/auth/code, v1/auth/login, v1/auth/logout; GET v1/me;
// POST v1/chat/completions (text models answer with a scripted reply, else the
// user's own text; the speech models stream "data:" events ending in [DONE]);
// the meeting jobs under v1/meeting-jobs (create, upload-url, commit, status,
// result, retry, ack) and the pre-signed PUT /oss/JOB/SOURCE?...&Signature=...
// that checks the declared length and SHA-256. A new account holds the initial
// balance (10 yuan); chat, recognition and a job commit each cost micro-yuan, and
// a balance at or below zero gets 402.
//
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
//        "garbage" (bytes that are not HTTP, then close)
//   GET  /test/requests; DELETE /test/requests   every protocol request seen
//        ({"method","path","target","headers","body","body_size","body_sha256"})
//   POST /test/chat/replies {"replies":[...]}; DELETE /test/chat/replies
//   POST /test/asr/script {...}; DELETE /test/asr/script
//   POST /test/meeting/config {...}
//   GET  /test/meeting-jobs/ID; POST /test/meeting-jobs/ID/state {...}
#include <arpa/inet.h>
#include <dirent.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
using httplib::Request;
using httplib::Response;

// ---------------------------------------------------------------------------
// Small helpers

std::string randomHex(std::size_t bytes) {
    static std::mutex lock;
    static std::mt19937_64 engine{std::random_device{}()};
    std::lock_guard guard(lock);
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes; ++i) {
        auto byte = static_cast<unsigned>(engine() & 0xff);
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

std::string randomCode() {
    std::string hex = randomHex(4);
    unsigned long value = std::stoul(hex, nullptr, 16) % 1000000;
    char code[8];
    std::snprintf(code, sizeof code, "%06lu", value);
    return code;
}

std::string sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += digits[digest[i] >> 4];
        out += digits[digest[i] & 15];
    }
    return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        int a = value(text[i]), b = value(text[i + 1]);
        if (a < 0 || b < 0) return std::nullopt;
        out += static_cast<char>((a << 2) | (b >> 4));
        bool last = i + 4 == text.size();
        if (text[i + 2] == '=') {
            if (!last || text[i + 3] != '=') return std::nullopt;
            break;
        }
        int c = value(text[i + 2]);
        if (c < 0) return std::nullopt;
        out += static_cast<char>(((b & 15) << 4) | (c >> 2));
        if (text[i + 3] == '=') {
            if (!last) return std::nullopt;
            break;
        }
        int d = value(text[i + 3]);
        if (d < 0) return std::nullopt;
        out += static_cast<char>(((c & 3) << 6) | d);
    }
    return out;
}

std::string percentEncode(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
    }
    return out;
}

// The segments of the request's raw path after `prefix`, each percent-decoded;
// nothing when the path is not below the prefix or holds a broken escape.
std::optional<std::vector<std::string>> pathSegments(const Request& req, std::string_view prefix) {
    std::string_view path = req.target;
    path = path.substr(0, path.find('?'));
    if (path.substr(0, prefix.size()) != prefix) return std::nullopt;
    path.remove_prefix(prefix.size());
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::vector<std::string> segments(1);
    for (std::size_t i = 0; i < path.size(); ++i) {
        char c = path[i];
        if (c == '/') {
            segments.emplace_back();
        } else if (c == '%') {
            if (i + 2 >= path.size()) return std::nullopt;
            int high = hex(path[i + 1]), low = hex(path[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            segments.back() += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            segments.back() += c;
        }
    }
    return segments;
}

std::int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string dumpLossy(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

void replyJSON(Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(dumpLossy(body), "application/json");
}

void replyError(Response& res, int status, const std::string& message) {
    replyJSON(res, status, json{{"error", message}});
}

std::optional<json> parseObject(const std::string& body) {
    auto value = json::parse(body, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

std::atomic<bool> gStopping{false};

// The socket of the connection that carries `req`, found by its two ports. Faults
// that must misbehave below HTTP (stall, cut, stray bytes) act on it directly.
int connectionSocket(const Request& req) {
    DIR* folder = opendir("/proc/self/fd");
    if (!folder) return -1;
    int found = -1;
    while (dirent* entry = readdir(folder)) {
        char* end = nullptr;
        long fd = std::strtol(entry->d_name, &end, 10);
        if (!end || *end != '\0' || end == entry->d_name) continue;
        sockaddr_storage local{}, peer{};
        socklen_t localSize = sizeof local, peerSize = sizeof peer;
        if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &localSize) != 0) continue;
        if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) continue;
        auto port = [](const sockaddr_storage& address) -> int {
            if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
            if (address.ss_family == AF_INET6)
                return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
            return -1;
        };
        if (port(peer) != req.remote_port) continue;
        if (req.local_port > 0 && port(local) != req.local_port) continue;
        found = static_cast<int>(fd);
        break;
    }
    closedir(folder);
    return found;
}

// Waits until the peer closes the connection, the gateway stops or `limitMs` passes.
void waitForPeerClose(int fd, int limitMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!gStopping && std::chrono::steady_clock::now() < deadline) {
        if (fd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        pollfd watch{fd, static_cast<short>(POLLIN | POLLRDHUP), 0};
        int ready = poll(&watch, 1, 50);
        if (ready <= 0) continue;
        if (watch.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) return;
        char byte;
        if (recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// ---------------------------------------------------------------------------
// State

struct Account {
    std::string email;
    std::int64_t balance = 0;
};

struct Track {
    std::string source;
    std::string contentType;
    std::int64_t contentLength = 0;
    std::string sha256;
    double declaredDuration = 0;
    bool transcribe = true;
    std::string state = "pendingUpload";
    bool uploaded = false;
    std::optional<double> actualSeconds;
    std::string signature;  // of the current upload grant
    std::map<std::string, std::string> grantHeaders;
    std::int64_t receivedBytes = -1;
};

struct Job {
    std::string id;
    std::string owner;
    std::string clientMeetingID;
    std::string attemptID;
    std::string mode;
    std::string state = "awaitingUpload";
    std::optional<std::string> resultHash;
    std::optional<std::string> errorCode;
    bool retryable = false;
    std::int64_t expiresAt = 0;
    std::vector<Track> tracks;
    int pollsLeft = 0;
    std::optional<json> failPlan;  // {"error_code", "retryable"} applied when work ends
    json result;                   // tracks array of the finished result
};

struct Fault {
    std::string method;  // empty: any
    std::string path;    // exact, or a prefix when it ends with '*'
    int times = 1;       // 0: every time
    std::string action = "respond";
    int status = 500;
    std::string body;
    std::string contentType = "application/json";
    int delayMs = 0;
    std::map<std::string, std::string> headers;

    bool matches(const Request& req) const {
        if (!method.empty() && method != req.method) return false;
        if (!path.empty() && path.back() == '*') return req.path.compare(0, path.size() - 1, path, 0, path.size() - 1) == 0;
        return req.path == path;
    }
};

struct AsrScript {
    std::vector<std::string> pieces;
    std::optional<std::vector<std::string>> rawChunks;  // written verbatim instead of events
    bool done = true;
    int lineDelayMs = 0;
    int cutAfter = -1;    // chunks written before the connection is cut
    int holdOpenMs = 0;   // after the last chunk, the reply stays open this long (or until the client leaves)
};

class Gateway {
public:
    Gateway(std::int64_t initialBalance) : initialBalance_(initialBalance) {}

    void setPublicBase(std::string base) { publicBase_ = std::move(base); }
    void install(httplib::Server& server);

private:
    using Handler = std::function<void(const Request&, Response&)>;

    void route(httplib::Server& server, const std::string& method, const std::string& pattern, Handler handler);
    void record(const Request& req);
    bool applyFault(const Request& req, Response& res);
    std::optional<std::string> bearer(const Request& req);  // e-mail of the token's account; lock held

    json jobJSON(const Job& job) const;
    void finishWork(Job& job);
    json defaultResult(const Track& track) const;

    // Handlers.
    void requestCode(const Request&, Response&);
    void login(const Request&, Response&);
    void logout(const Request&, Response&);
    void me(const Request&, Response&);
    void chatCompletions(const Request&, Response&);
    void recognise(const Request& req, const std::string& email, const json& body, Response& res);
    void createJob(const Request&, Response&);
    void jobGet(const Request&, Response&);
    void jobPost(const Request&, Response&);
    void jobStatus(const Request&, Response&, const std::string& id);
    void jobResult(const Request&, Response&, const std::string& id);
    void uploadGrant(const Request&, Response&, const std::string& id, const std::string& source);
    void commitJob(const Request&, Response&, const std::string& id);
    void retryJob(const Request&, Response&, const std::string& id);
    void ackJob(const Request&, Response&, const std::string& id);
    void upload(const Request&, Response&);
    void installTestRoutes(httplib::Server& server);

    Job* ownedJob(const Request& req, Response& res, const std::string& id, std::string& email);  // lock held

    std::mutex lock_;
    std::int64_t initialBalance_;
    std::string publicBase_;
    std::map<std::string, Account> accounts_;
    std::map<std::string, std::string> codes_;   // e-mail → code
    std::map<std::string, std::string> tokens_;  // token → e-mail
    std::map<std::string, Job> jobs_;
    std::vector<Fault> faults_;
    std::deque<std::string> chatReplies_;
    std::optional<AsrScript> asrScript_;
    std::vector<json> requests_;
    std::int64_t chatPrice_ = 1000, asrPrice_ = 2000, meetingPrice_ = 10000;
    int pollsToReady_ = 2;
    std::string uploadMethod_ = "PUT";
    std::map<std::string, std::string> extraUploadHeaders_;
    std::optional<std::string> nextJobID_;
    std::optional<json> failNext_;
    std::optional<json> scriptedResult_;  // source → result value
    int jobCounter_ = 0;
};

// ---------------------------------------------------------------------------
// Routing, recording, faults

void Gateway::route(httplib::Server& server, const std::string& method, const std::string& pattern,
                    Handler handler) {
    auto wrapped = [this, handler](const Request& req, Response& res) {
        record(req);
        if (applyFault(req, res)) return;
        handler(req, res);
    };
    if (method == "GET") server.Get(pattern, wrapped);
    if (method == "POST") server.Post(pattern, wrapped);
    if (method == "PUT") server.Put(pattern, wrapped);
}

void Gateway::record(const Request& req) {
    json headers = json::object();
    for (const auto& [name, value] : req.headers) {
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
        headers[name] = value;
    }
    json entry = {{"method", req.method},     {"path", req.path},
                  {"target", req.target},     {"headers", headers},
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

std::optional<std::string> Gateway::bearer(const Request& req) {
    std::string header = req.get_header_value("Authorization");
    if (header.rfind("Bearer ", 0) != 0) return std::nullopt;
    auto it = tokens_.find(header.substr(7));
    if (it == tokens_.end()) return std::nullopt;
    return it->second;
}

// ---------------------------------------------------------------------------
// Accounts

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

// ---------------------------------------------------------------------------
// Chat completions and speech recognition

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

void Gateway::recognise(const Request& req, const std::string& email, const json& body, Response& res) {
    if (!body.contains("stream") || body["stream"] != true) return replyError(res, 400, "语音识别须为流式");
    std::string data;
    try {
        data = body.at("messages").at(0).at("content").at(0).at("input_audio").at("data").get<std::string>();
    } catch (const json::exception&) {
        return replyError(res, 400, "缺少 input_audio");
    }
    static const std::string prefix = "data:audio/wav;base64,";
    if (data.rfind(prefix, 0) != 0) return replyError(res, 400, "音频须为 WAV 数据 URL");
    std::string_view encoded = std::string_view(data).substr(prefix.size());
    if (encoded.size() > 10485760) return replyError(res, 413, "音频过大");
    auto wav = base64Decode(encoded);
    if (!wav || wav->size() < 44 || wav->compare(0, 4, "RIFF") != 0 || wav->compare(8, 4, "WAVE") != 0)
        return replyError(res, 400, "音频不是 WAV");

    AsrScript script;
    {
        std::lock_guard guard(lock_);
        if (accounts_[email].balance <= 0) return replyError(res, 402, "余额不足");
        if (asrScript_) {
            script = *asrScript_;
        } else {
            script.pieces = {"这是", "一段", "测试语音。"};
        }
        accounts_[email].balance -= asrPrice_;
    }
    std::vector<std::string> chunks;
    if (script.rawChunks) {
        chunks = *script.rawChunks;
    } else {
        for (const auto& piece : script.pieces) {
            json event = {{"id", "asr-1"},
                          {"object", "chat.completion.chunk"},
                          {"choices", json::array({{{"index", 0}, {"delta", {{"content", piece}}}}})}};
            chunks.push_back("data: " + dumpLossy(event) + "\n\n");
        }
        if (script.done) chunks.push_back("data: [DONE]\n\n");
    }
    int fd = script.holdOpenMs > 0 ? connectionSocket(req) : -1;
    res.status = 200;
    res.set_chunked_content_provider("text/event-stream", [chunks, script, fd](std::size_t, httplib::DataSink& sink) {
        int written = 0;
        for (const auto& chunk : chunks) {
            if (script.cutAfter >= 0 && written >= script.cutAfter) return false;
            if (script.lineDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(script.lineDelayMs));
            if (!sink.write(chunk.data(), chunk.size())) return false;
            ++written;
        }
        // Some upstreams keep the stream open after the end event; clients must
        // not wait for the close.
        if (script.holdOpenMs > 0) waitForPeerClose(fd, script.holdOpenMs);
        sink.done();
        return true;
    });
}

// ---------------------------------------------------------------------------
// Meeting jobs

json Gateway::jobJSON(const Job& job) const {
    json tracks = json::array();
    for (const auto& track : job.tracks) {
        tracks.push_back({{"source", track.source},
                          {"state", track.state},
                          {"actual_audio_seconds", track.actualSeconds ? json(*track.actualSeconds) : json(nullptr)}});
    }
    return json{{"id", job.id},
                {"mode", job.mode},
                {"state", job.state},
                {"result_hash", job.resultHash ? json(*job.resultHash) : json(nullptr)},
                {"error_code", job.errorCode ? json(*job.errorCode) : json(nullptr)},
                {"retryable", job.retryable},
                {"expires_at", job.expiresAt},
                {"tracks", tracks}};
}

json Gateway::defaultResult(const Track& track) const {
    std::string text = track.source == "microphone" ? "大家好，今天讨论发布计划。" : "远端同事：我同意这个方案。";
    auto endMs = static_cast<std::int64_t>(track.declaredDuration * 1000.0);
    return json{{"transcripts",
                 json::array({{{"channel_id", 0},
                               {"text", text},
                               {"sentences", json::array({{{"begin_time", 0},
                                                           {"end_time", endMs},
                                                           {"text", text},
                                                           {"speaker_id", 0}}})}}})}};
}

void Gateway::finishWork(Job& job) {
    if (job.failPlan) {
        job.state = "failed";
        job.errorCode = job.failPlan->value("error_code", std::string("TRANSCRIPTION_FAILED"));
        job.retryable = job.failPlan->value("retryable", true);
        job.failPlan.reset();
        return;
    }
    json tracks = json::array();
    for (auto& track : job.tracks) {
        track.state = "transcribed";
        track.actualSeconds = track.declaredDuration;
        json result = defaultResult(track);
        if (scriptedResult_ && scriptedResult_->is_object()) {
            auto it = scriptedResult_->find(track.source);
            result = it == scriptedResult_->end() ? json(nullptr) : *it;
        }
        tracks.push_back({{"source", track.source}, {"result", result}});
    }
    job.result = tracks;
    job.resultHash = sha256Hex(dumpLossy(tracks));
    job.errorCode.reset();
    job.retryable = false;
    job.state = "ready";
}

Job* Gateway::ownedJob(const Request& req, Response& res, const std::string& id, std::string& email) {
    auto who = bearer(req);
    if (!who) {
        replyError(res, 401, "未登录或登录已失效");
        return nullptr;
    }
    email = *who;
    auto it = jobs_.find(id);
    if (it == jobs_.end() || it->second.owner != email) {
        replyError(res, 404, "任务不存在");
        return nullptr;
    }
    return &it->second;
}

bool isUUID(const json& value) {
    if (!value.is_string()) return false;
    const std::string& text = value.get_ref<const std::string&>();
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < 36; ++i) {
        char c = text[i];
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

void Gateway::createJob(const Request& req, Response& res) {
    auto body = parseObject(req.body);
    std::lock_guard guard(lock_);
    auto email = bearer(req);
    if (!email) return replyError(res, 401, "未登录或登录已失效");
    if (accounts_[*email].balance <= 0) return replyError(res, 402, "余额不足");
    if (!body) return replyError(res, 400, "请求体不是 JSON 对象");
    const json& b = *body;
    if (!isUUID(b["client_meeting_id"]) || !isUUID(b["attempt_id"])) return replyError(res, 400, "会议或尝试标识无效");
    if (b["mode"] != "onsite" && b["mode"] != "online") return replyError(res, 400, "mode 无效");
    if (!b["tracks"].is_array() || b["tracks"].empty()) return replyError(res, 400, "缺少音轨");
    for (auto& [id, job] : jobs_) {
        if (job.owner == *email && job.clientMeetingID == b["client_meeting_id"] && job.attemptID == b["attempt_id"])
            return replyJSON(res, 200, jobJSON(job));
    }
    Job job;
    for (const auto& t : b["tracks"]) {
        if (!t.is_object()) return replyError(res, 400, "音轨格式不正确");
        Track track;
        if (t["source"] != "microphone" && t["source"] != "systemAudio") return replyError(res, 400, "音轨来源无效");
        track.source = t["source"];
        for (const auto& other : job.tracks)
            if (other.source == track.source) return replyError(res, 400, "音轨重复");
        if (!t["content_type"].is_string() || !t["content_length"].is_number_integer() ||
            !t["sha256"].is_string() || !t["declared_duration_seconds"].is_number() || !t["transcribe"].is_boolean())
            return replyError(res, 400, "音轨字段不完整");
        track.contentType = t["content_type"];
        track.contentLength = t["content_length"];
        track.sha256 = t["sha256"];
        track.declaredDuration = t["declared_duration_seconds"];
        track.transcribe = t["transcribe"];
        if (track.contentLength < 0 || track.sha256.size() != 64) return replyError(res, 400, "音轨长度或摘要无效");
        job.tracks.push_back(track);
    }
    char number[32];
    std::snprintf(number, sizeof number, "mj-%06d", ++jobCounter_);
    job.id = nextJobID_ ? *nextJobID_ : std::string(number);
    nextJobID_.reset();
    job.owner = *email;
    job.clientMeetingID = b["client_meeting_id"];
    job.attemptID = b["attempt_id"];
    job.mode = b["mode"];
    job.expiresAt = unixNow() + 7 * 86400;
    json reply = jobJSON(job);
    jobs_[job.id] = std::move(job);
    replyJSON(res, 200, reply);
}

void Gateway::jobStatus(const Request& req, Response& res, const std::string& id) {
    std::lock_guard guard(lock_);
    std::string email;
    Job* job = ownedJob(req, res, id, email);
    if (!job) return;
    if (job->state == "queued" || job->state == "transcribing") {
        if (--job->pollsLeft <= 0) {
            finishWork(*job);
        } else {
            job->state = "transcribing";
            for (auto& track : job->tracks) track.state = "transcribing";
        }
    }
    replyJSON(res, 200, jobJSON(*job));
}

void Gateway::jobResult(const Request& req, Response& res, const std::string& id) {
    std::lock_guard guard(lock_);
    std::string email;
    Job* job = ownedJob(req, res, id, email);
    if (!job) return;
    if (job->state == "cleaning" || job->state == "cleaned") return replyError(res, 410, "结果已清理");
    if (job->state != "ready") return replyError(res, 409, "任务结果尚未就绪");
    replyJSON(res, 200, json{{"id", job->id}, {"result_hash", *job->resultHash}, {"tracks", job->result}});
}

void Gateway::uploadGrant(const Request& req, Response& res, const std::string& id, const std::string& source) {
    std::lock_guard guard(lock_);
    std::string email;
    Job* job = ownedJob(req, res, id, email);
    if (!job) return;
    if (!parseObject(req.body)) return replyError(res, 400, "请求体须为 JSON 对象");
    Track* track = nullptr;
    for (auto& t : job->tracks)
        if (t.source == source) track = &t;
    if (!track) return replyError(res, 404, "音轨不存在");
    if (job->state != "awaitingUpload") return replyError(res, 409, "任务不在等待上传状态");
    track->signature = randomHex(16);
    std::int64_t expires = unixNow() + 3600;
    track->grantHeaders = {{"Content-Type", track->contentType}};
    for (const auto& [name, value] : extraUploadHeaders_) track->grantHeaders[name] = value;
    std::string url = publicBase_ + "/oss/" + percentEncode(job->id) + "/" + track->source +
                      "?Expires=" + std::to_string(expires) +
                      "&Signature=" + track->signature;
    replyJSON(res, 200,
              json{{"url", url}, {"method", uploadMethod_}, {"headers", track->grantHeaders}, {"expires_at", expires}});
}

void Gateway::upload(const Request& req, Response& res) {
    auto ossError = [&res](int status, const std::string& code) {
        res.status = status;
        res.set_content("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>" + code + "</Code></Error>",
                        "application/xml");
    };
    auto segments = pathSegments(req, "/oss/");
    if (!segments || segments->size() != 2) return ossError(404, "NoSuchKey");
    std::lock_guard guard(lock_);
    auto it = jobs_.find((*segments)[0]);
    if (it == jobs_.end()) return ossError(404, "NoSuchKey");
    Track* track = nullptr;
    for (auto& t : it->second.tracks)
        if (t.source == (*segments)[1]) track = &t;
    if (!track || track->signature.empty() || req.get_param_value("Signature") != track->signature)
        return ossError(403, "SignatureDoesNotMatch");
    // A signed URL carries its own authority; a token sent along is refused.
    if (req.has_header("Authorization")) return ossError(400, "InvalidArgument");
    for (const auto& [name, value] : track->grantHeaders)
        if (req.get_header_value(name) != value) return ossError(403, "SignatureDoesNotMatch");
    track->receivedBytes = static_cast<std::int64_t>(req.body.size());
    if (track->receivedBytes != track->contentLength) return ossError(400, "IncompleteBody");
    if (sha256Hex(req.body) != track->sha256) return ossError(400, "BadDigest");
    track->uploaded = true;
    track->state = "uploaded";
    res.status = 200;
    res.set_header("ETag", "\"" + track->sha256.substr(0, 32) + "\"");
}

// The paths below a job name it by one segment, whatever characters its id
// holds; requests are routed on the raw target so that an escaped "/" stays
// inside the segment.
void Gateway::jobGet(const Request& req, Response& res) {
    auto segments = pathSegments(req, "/v1/meeting-jobs/");
    if (segments && segments->size() == 1) return jobStatus(req, res, (*segments)[0]);
    if (segments && segments->size() == 2 && (*segments)[1] == "result") return jobResult(req, res, (*segments)[0]);
    replyError(res, 404, "没有这个接口");
}

void Gateway::jobPost(const Request& req, Response& res) {
    auto segments = pathSegments(req, "/v1/meeting-jobs/");
    if (segments && segments->size() == 4 && (*segments)[1] == "tracks" && (*segments)[3] == "upload-url")
        return uploadGrant(req, res, (*segments)[0], (*segments)[2]);
    if (segments && segments->size() == 2) {
        const std::string& id = (*segments)[0];
        const std::string& action = (*segments)[1];
        if (action == "commit") return commitJob(req, res, id);
        if (action == "retry") return retryJob(req, res, id);
        if (action == "ack") return ackJob(req, res, id);
    }
    replyError(res, 404, "没有这个接口");
}

void Gateway::commitJob(const Request& req, Response& res, const std::string& id) {
    std::lock_guard guard(lock_);
    std::string email;
    Job* job = ownedJob(req, res, id, email);
    if (!job) return;
    if (!parseObject(req.body)) return replyError(res, 400, "请求体须为 JSON 对象");
    if (job->state == "awaitingUpload") {
        for (const auto& track : job->tracks)
            if (!track.uploaded) return replyError(res, 409, "音轨未全部上传");
        if (accounts_[email].balance <= 0) return replyError(res, 402, "余额不足");
        accounts_[email].balance -= meetingPrice_;
        job->failPlan = failNext_;
        failNext_.reset();
        job->pollsLeft = pollsToReady_;
        job->state = "queued";
        for (auto& track : job->tracks) track.state = "queued";
        if (job->pollsLeft <= 0) finishWork(*job);
    }
    replyJSON(res, 200, jobJSON(*job));
}

void Gateway::retryJob(const Request& req, Response& res, const std::string& id) {
    std::lock_guard guard(lock_);
    std::string email;
    Job* job = ownedJob(req, res, id, email);
    if (!job) return;
    if (!parseObject(req.body)) return replyError(res, 400, "请求体须为 JSON 对象");
    if (job->state != "failed" || !job->retryable) return replyError(res, 409, "任务不可重试");
    job->errorCode.reset();
    job->retryable = false;
    bool allUploaded = true;
    for (const auto& track : job->tracks) allUploaded = allUploaded && track.uploaded;
    if (allUploaded) {
        job->state = "queued";
        job->pollsLeft = pollsToReady_;
        if (job->pollsLeft <= 0) finishWork(*job);
    } else {
        job->state = "awaitingUpload";
    }
    replyJSON(res, 200, jobJSON(*job));
}

void Gateway::ackJob(const Request& req, Response& res, const std::string& id) {
    std::lock_guard guard(lock_);
    std::string email;
    Job* job = ownedJob(req, res, id, email);
    if (!job) return;
    auto body = parseObject(req.body);
    if (!body || !(*body)["result_hash"].is_string()) return replyError(res, 400, "缺少 result_hash");
    bool ok = job->state == "ready" && job->resultHash && *job->resultHash == (*body)["result_hash"];
    if (ok) job->state = "cleaned";
    replyJSON(res, 200, json{{"ok", ok}});
}

// ---------------------------------------------------------------------------
// Test-only routes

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
            static const std::vector<std::string> actions = {"respond", "stall", "stall_body", "cut", "cut_body",
                                                             "garbage"};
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
    // "hold_open_ms"?}: the next recognitions stream these pieces as events (or the
    // raw chunks verbatim), each chunk after the delay, cut after "cut_after" chunks,
    // and keep the reply open for "hold_open_ms" after the last one.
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

void Gateway::install(httplib::Server& server) {
    route(server, "POST", "/v1/auth/code", [this](auto& req, auto& res) { requestCode(req, res); });
    route(server, "POST", "/v1/auth/login", [this](auto& req, auto& res) { login(req, res); });
    route(server, "POST", "/v1/auth/logout", [this](auto& req, auto& res) { logout(req, res); });
    route(server, "GET", "/v1/me", [this](auto& req, auto& res) { me(req, res); });
    route(server, "POST", "/v1/chat/completions", [this](auto& req, auto& res) { chatCompletions(req, res); });
    route(server, "POST", "/v1/meeting-jobs", [this](auto& req, auto& res) { createJob(req, res); });
    route(server, "GET", R"(/v1/meeting-jobs/.+)", [this](auto& req, auto& res) { jobGet(req, res); });
    route(server, "POST", R"(/v1/meeting-jobs/.+)", [this](auto& req, auto& res) { jobPost(req, res); });
    route(server, "PUT", R"(/oss/.+)", [this](auto& req, auto& res) { upload(req, res); });
    installTestRoutes(server);
    server.set_error_handler([](const Request&, Response& res) {
        if (res.status == 404 && res.body.empty()) replyError(res, 404, "没有这个接口");
    });
    server.set_payload_max_length(std::size_t(1) << 30);
}

// ---------------------------------------------------------------------------
// The throw-away certificate authority of the https mode

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension) return false;
    bool ok = X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return ok;
}

CertPtr makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial) {
    CertPtr cert(X509_new(), &X509_free);
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2 * 86400);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    bool ok = addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (issuer) {
        ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
             addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
             addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
             addExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") &&
             addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    } else {
        ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
             addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    if (!ok || X509_sign(cert.get(), issuerKey, EVP_sha256()) <= 0) return CertPtr(nullptr, &X509_free);
    return cert;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    prctl(PR_SET_PDEATHSIG, SIGTERM);

    std::string tlsFolder;
    int port = 0;
    std::int64_t initialBalance = 10000000;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "sivo-test-gateway: %s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--tls") {
            tlsFolder = next();
        } else if (arg == "--port") {
            port = std::stoi(next());
        } else if (arg == "--initial-balance") {
            initialBalance = std::stoll(next());
        } else {
            std::fprintf(stderr, "usage: sivo-test-gateway [--tls DIR] [--port N] [--initial-balance MICROYUAN]\n");
            return 2;
        }
    }

    std::unique_ptr<httplib::Server> server;
    if (!tlsFolder.empty()) {
        KeyPtr caKey(EVP_EC_gen("P-256"), &EVP_PKEY_free);
        KeyPtr serverKey(EVP_EC_gen("P-256"), &EVP_PKEY_free);
        if (!caKey || !serverKey) {
            std::fprintf(stderr, "sivo-test-gateway: cannot make keys\n");
            return 1;
        }
        auto ca = makeCertificate(caKey.get(), "Sivo Test Gateway CA", nullptr, caKey.get(), 1);
        auto leaf = ca ? makeCertificate(serverKey.get(), "127.0.0.1", ca.get(), caKey.get(), 2) : CertPtr(nullptr, &X509_free);
        std::string caPath = tlsFolder + "/ca.pem";
        std::FILE* out = std::fopen(caPath.c_str(), "w");
        if (!leaf || !out || PEM_write_X509(out, ca.get()) != 1) {
            std::fprintf(stderr, "sivo-test-gateway: cannot make the test certificate\n");
            if (out) std::fclose(out);
            return 1;
        }
        std::fclose(out);
        server = std::make_unique<httplib::SSLServer>(leaf.get(), serverKey.get());
    } else {
        server = std::make_unique<httplib::Server>();
    }
    if (!server->is_valid()) {
        std::fprintf(stderr, "sivo-test-gateway: server setup failed\n");
        return 1;
    }
    server->new_task_queue = [] { return new httplib::ThreadPool(32); };

    Gateway gateway(initialBalance);
    gateway.install(*server);
    if (port == 0) {
        port = server->bind_to_any_port("127.0.0.1");
        if (port <= 0) {
            std::fprintf(stderr, "sivo-test-gateway: cannot listen\n");
            return 1;
        }
    } else if (!server->bind_to_port("127.0.0.1", port)) {
        std::fprintf(stderr, "sivo-test-gateway: cannot listen on port %d\n", port);
        return 1;
    }
    gateway.setPublicBase((tlsFolder.empty() ? "http://127.0.0.1:" : "https://127.0.0.1:") + std::to_string(port));
    std::printf("%d\n", port);
    std::fflush(stdout);
    bool ok = server->listen_after_bind();
    gStopping = true;
    return ok ? 0 : 1;
}
