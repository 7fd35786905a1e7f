// Every gateway client against the test gateway's failure injection: each call
// must end with its own error, promptly, with the stored token left alone.
// Prints a table of fault, call, result and time to fail.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cloud/AccountTokenStore.h"
#include "cloud/ChatCompletions.h"
#include "cloud/GatewayBatchRecognizer.h"
#include "cloud/GatewayCall.h"
#include "cloud/GatewayError.h"
#include "cloud/MeetingJobClient.h"
#include "cloud/SivoAccount.h"
#include "platform/base/Text.h"
#include "platform/net/HttpTransport.h"
#include "testing/gateway/TestGateway.h"

namespace sivo {
namespace {

using nlohmann::json;

// Idle time-out of the calls that let the caller choose it.
constexpr double kShortTimeout = 1.0;

// The error a row must end with: its domain and code (status for the gateway's
// own errors), and the message when it is fixed.
struct Expected {
    std::string domain;
    int code = 0;
    std::optional<std::string> message;
};

Expected httpFailure(HttpErrorCode code, std::string message) {
    return {std::string(kHttpErrorDomain), static_cast<int>(code), std::move(message)};
}
const Expected kTimedOut = httpFailure(HttpErrorCode::timedOut, "请求超时");
const Expected kConnectionLost = httpFailure(HttpErrorCode::connectionLost, "网络连接已中断");
const Expected kSignInAgain{"gateway", 401, "账号登录已失效，请在设置台重新登录"};
const Expected kNoCredit{"gateway", 402, "额度不足，请在设置台充值"};

// The four clients, each started the way its callers start it.
enum class Call { accountQuery, chatCompletion, recognition, jobStatus };

const char* name(Call call) {
    switch (call) {
        case Call::accountQuery: return "SivoAccount::me";
        case Call::chatCompletion: return "ChatCompletions::complete";
        case Call::recognition: return "GatewayBatchRecognizer (stream)";
        case Call::jobStatus: return "MeetingJobClient::status";
    }
    return "";
}

const char* route(Call call) {
    switch (call) {
        case Call::accountQuery: return "/v1/me";
        case Call::chatCompletion:
        case Call::recognition: return "/v1/chat/completions";
        case Call::jobStatus: return "/v1/meeting-jobs/*";
    }
    return "";
}

std::string shortened(const std::string& message) {
    if (message.size() <= 72) return message;
    std::string head = text::decodeUtf8Lossy(std::string_view(message).substr(0, 60));
    return head + "… (" + std::to_string(message.size()) + " bytes)";
}

struct Row {
    Row(std::string fault, Call call, json injected, Expected expected, double timeout = 0)
        : fault(std::move(fault)),
          call(call),
          injected(std::move(injected)),
          expected(std::move(expected)),
          timeout(timeout) {}

    std::string fault;
    Call call;
    json injected;  // the fault as the gateway takes it (its path is filled in)
    Expected expected;
    double timeout = 0;  // > 0: the call must take about this long (an idle time-out)
    std::size_t maxMessageBytes = 1024;
    // Bytes the gateway's JSON control routes cannot carry (not UTF-8): a reply
    // written verbatim by a loopback server of the test's own.
    std::optional<std::string> rawReply;
};

// Answers every connection on loopback with the same bytes, after reading the
// request whole (so the client sees the reply, not a reset).
class RawReplyServer {
public:
    explicit RawReplyServer(std::string reply) : reply_(std::move(reply)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~RawReplyServer() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }
    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    void serve() {
        while (!stopping_) {
            int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) return;
            std::string request;
            char buffer[65536];
            std::size_t wanted = std::string::npos;
            while (wanted == std::string::npos || request.size() < wanted) {
                ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                request.append(buffer, static_cast<std::size_t>(got));
                std::size_t headEnd = request.find("\r\n\r\n");
                if (wanted == std::string::npos && headEnd != std::string::npos) {
                    std::size_t length = 0;
                    std::size_t at = request.find("Content-Length:");
                    if (at != std::string::npos && at < headEnd)
                        length = std::strtoul(request.c_str() + at + 15, nullptr, 10);
                    wanted = headEnd + 4 + length;
                }
            }
            (void)::send(connection, reply_.data(), reply_.size(), MSG_NOSIGNAL);
            ::shutdown(connection, SHUT_WR);
            ::close(connection);
        }
    }

    std::string reply_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

struct Outcome {
    std::optional<Error> error;
    double seconds = 0;
};

class GatewayFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gateway.running());
        gateway.useAsGateway();
        token = gateway.signIn("fault@example.com");
        ASSERT_TRUE(AccountTokenStore::write(token));
    }

    // Starts the call on a manual loop of its own and waits (real time) for its completion.
    Outcome run(Call call) {
        ManualMainLoop loop;
        ScopedMainLoop scope(loop);
        std::optional<std::optional<Error>> finished;
        auto keep = [&](const auto& result) {
            finished.emplace(result.ok() ? std::nullopt : std::optional<Error>(result.error()));
        };
        const auto started = std::chrono::steady_clock::now();
        switch (call) {
            case Call::accountQuery: SivoAccount::me({}, [&](Result<SivoAccount::Me> result) { keep(result); }); break;
            case Call::chatCompletion: {
                ChatCompletions::Request request{{token, "deepseek-v4-flash"}, "你是助手", "你好", 0.2, 256};
                ChatCompletions::complete(request, kShortTimeout, {},
                                          [&](Result<std::string> result) { keep(result); });
                break;
            }
            case Call::recognition: {
                // The recogniser's own 60 s idle limit, shortened on its prepared request.
                GatewayBatchRecognizer recognizer(token, VoiceASRModel::qwen);
                auto request = recognizer.request(std::vector<std::uint8_t>(64, 0));
                if (!request.ok()) {
                    ADD_FAILURE() << request.error().message;
                    return {};
                }
                request->timeoutSeconds = kShortTimeout;
                startGatewayCall<std::string>(
                    {}, [&](Result<std::string> result) { keep(result); },
                    [request = *request](const CancellationToken& cancel) {
                        return GatewayBatchRecognizer::stream(request, nullptr, cancel);
                    });
                break;
            }
            case Call::jobStatus:
                MeetingJobClient::status("job_fault", {}, [&](Result<MeetingJobClient::Job> result) { keep(result); });
                break;
        }
        bool done = loop.runUntil([&] { return finished.has_value(); }, 60);
        Outcome outcome;
        outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_TRUE(done) << name(call) << " never completed";
        if (done) outcome.error = *finished;
        return outcome;
    }

    void check(const std::vector<Row>& rows) {
        std::printf("\n| fault | call | result | time to fail |\n|---|---|---|---|\n");
        for (const auto& row : rows) {
            SCOPED_TRACE(row.fault + " / " + name(row.call));
            gateway.remove("/test/faults");
            Outcome outcome;
            if (row.rawReply) {
                RawReplyServer server(*row.rawReply);
                ::setenv("SIVO_GATEWAY_BASE", server.baseURL().c_str(), 1);
                outcome = run(row.call);
                gateway.useAsGateway();
            } else {
                json fault = row.injected;
                fault["path"] = route(row.call);
                // Every time: curl may send again on a fresh connection when a reused one died.
                fault["times"] = 0;
                gateway.addFault(fault);
                outcome = run(row.call);
            }
            std::string result = outcome.error ? outcome.error->domain + " " + std::to_string(outcome.error->code) +
                                                     " \"" + shortened(outcome.error->message) + "\""
                                               : "succeeded";
            std::printf("| %s | %s | %s | %.2f s |\n", row.fault.c_str(), name(row.call), result.c_str(),
                        outcome.seconds);
            std::fflush(stdout);

            ASSERT_TRUE(outcome.error.has_value()) << "a fault must not pass for a success";
            const Error& error = *outcome.error;
            EXPECT_EQ(error.domain, row.expected.domain) << error.message;
            EXPECT_EQ(error.code, row.expected.code) << error.message;
            if (row.expected.message) {
                EXPECT_EQ(error.message, *row.expected.message);
            }
            // What reaches the user is text, and a huge reply is not poured into it.
            EXPECT_TRUE(text::isValidUtf8(error.message)) << error.message;
            EXPECT_LE(error.message.size(), row.maxMessageBytes);
            if (row.timeout > 0) {
                EXPECT_GE(outcome.seconds, row.timeout * 0.9);
                EXPECT_LT(outcome.seconds, row.timeout + 5);
            } else {
                EXPECT_LT(outcome.seconds, 5.0) << "not prompt";
            }
            // A failed call never signs the user out.
            EXPECT_EQ(AccountTokenStore::read(), token);
        }
        gateway.remove("/test/faults");
    }

    testing::TemporaryHome home;
    testing::TestGateway gateway;
    std::string token;
};

json respond(int status, const std::string& body, const std::string& contentType = "application/json") {
    return {{"action", "respond"}, {"status", status}, {"body", body}, {"content_type", contentType}};
}
json action(const std::string& what, const std::string& body = "", int status = 200) {
    return {{"action", what}, {"body", body}, {"status", status}};
}

Expected notHTTP(Call call) {
    switch (call) {
        case Call::accountQuery: return {"account", 0, "非 HTTP 响应"};
        case Call::chatCompletion: return {"chatCompletions", 0, "ChatCompletions: 非 HTTP 响应"};
        case Call::recognition: return {"voiceASR", 0, "VoiceASR: 非 HTTP 响应"};
        case Call::jobStatus: return {"meetingJob", 0, "会议接口返回非 HTTP 响应"};
    }
    return {};
}

// A failure status with a body the client must not trust: its own error with the status.
Expected failedStatus(Call call, int status) {
    switch (call) {
        case Call::accountQuery: return {"account", status, "HTTP " + std::to_string(status)};
        case Call::chatCompletion: return {"chatCompletions", 0, std::nullopt};
        case Call::recognition: return {"voiceASR", 0, std::nullopt};
        case Call::jobStatus: return {"meetingJob", status, "会议接口失败（HTTP " + std::to_string(status) + "）"};
    }
    return {};
}

constexpr Call kCalls[] = {Call::accountQuery, Call::chatCompletion, Call::recognition, Call::jobStatus};

TEST_F(GatewayFaultTest, EveryClientEndsEveryFaultWithItsOwnError) {
    const std::string huge(1 << 20, 'x');
    const std::string notUtf8 = "\xff\xfe bad \xc3\x28 bytes \xe4\xb8";
    const std::string partialEvent = "data: {\"choices\":[{\"delta\":{\"content\":\"半句\"}}]}\n\n";
    std::vector<Row> rows;
    for (Call call : kCalls) {
        const bool streamed = call == Call::recognition;
        const std::string partial = streamed ? partialEvent : R"({"email":"fault@exa)";
        rows.emplace_back("connection cut before any byte", call, action("cut"), kConnectionLost);
        rows.emplace_back(streamed ? "connection cut mid-stream" : "connection cut mid-reply", call,
                          action("cut_body", partial), kConnectionLost);
        rows.emplace_back("non-HTTP bytes", call, action("garbage"), notHTTP(call));
        rows.emplace_back("500 with a 1 MiB body", call, respond(500, huge, "text/plain"), failedStatus(call, 500));
        // The recogniser quotes whole body lines until 501 bytes are reached, so one
        // long line comes whole; only the line reader's own 1 MiB cap bounds it.
        if (streamed) rows.back().maxMessageBytes = (1u << 20) + 64;
        Row notText("400 with a body that is not UTF-8", call, {}, failedStatus(call, 400));
        notText.rawReply = "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: " +
                           std::to_string(notUtf8.size()) + "\r\nConnection: close\r\n\r\n" + notUtf8;
        rows.push_back(notText);
        if (call == Call::accountQuery) {
            // The account calls report every status as their own error; 401 is an expired sign-in.
            rows.emplace_back("401", call, respond(401, R"({"error":"登录已过期"})"),
                              Expected{"account", 401, "登录已过期"});
            rows.emplace_back("402", call, respond(402, ""), Expected{"account", 402, "HTTP 402"});
        } else {
            rows.emplace_back("401", call, respond(401, R"({"error":"ignored"})"), kSignInAgain);
            rows.emplace_back("402", call, respond(402, huge), kNoCredit);
        }
    }
    // Stalls of the calls whose idle time-out the caller sets.
    rows.emplace_back("stall before the head", Call::chatCompletion, action("stall"), kTimedOut, kShortTimeout);
    rows.emplace_back("stall mid-reply", Call::chatCompletion, action("stall_body", R"({"choices":[)"), kTimedOut,
                      kShortTimeout);
    rows.emplace_back("stall before the head", Call::recognition, action("stall"), kTimedOut, kShortTimeout);
    rows.emplace_back("stall mid-stream", Call::recognition, action("stall_body", partialEvent), kTimedOut,
                      kShortTimeout);
    check(rows);
}

// The account calls and the job calls have fixed idle time-outs (15 s and 30 s);
// each waits it out once, in a case of its own so they run side by side.
TEST_F(GatewayFaultTest, AccountQueryStallEndsAtItsFixedTimeout) {
    check({Row("stall mid-reply", Call::accountQuery, action("stall_body", R"({"email":)"), kTimedOut,
               SivoAccount::timeoutSeconds)});
}

TEST_F(GatewayFaultTest, JobStatusStallEndsAtItsFixedTimeout) {
    check({Row("stall before the head", Call::jobStatus, action("stall"), kTimedOut,
               MeetingJobClient::requestTimeoutSeconds)});
}

}  // namespace
}  // namespace sivo
