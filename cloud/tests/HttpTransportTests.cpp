#include <glib.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/HttpTransport.h"
#include "testing/gateway/TestGateway.h"

namespace sivo {
namespace {

using nlohmann::json;

HttpErrorCode codeOf(const Error& error) {
    EXPECT_EQ(error.domain, kHttpErrorDomain) << error.message;
    return static_cast<HttpErrorCode>(error.code);
}

TEST(HttpTransportCheckTest, OnlyHttpsOrLoopbackHttp) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://gateway.example.com/v1/me", true},
        {"https://example.com:8443/a?b=c", true},
        {"http://127.0.0.1:8080/v1/me", true},
        {"http://127.9.9.9/", true},
        {"http://localhost:1/", true},
        {"http://[::1]:8080/", true},
        {"http://example.com/", false},
        {"http://10.0.0.1/", false},
        {"http://127.0.0.1.example.com/", false},
        {"ftp://127.0.0.1/", false},
        {"file:///etc/passwd", false},
        {"https://user:secret@example.com/", false},
        {"https://example.com/a b", false},
        {"https://example.com/\r\nX: y", false},
        {"not a url", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto refusal = HttpTransport::check(testing::httpRequest("GET", c.url));
        EXPECT_EQ(!refusal.has_value(), c.allowed);
        if (refusal) {
            EXPECT_EQ(codeOf(*refusal), HttpErrorCode::unsafeURL);
        }
    }
}

TEST(HttpTransportCheckTest, HeadersAndMethodsThatCouldSplitARequestAreRefused) {
    struct Case {
        const char* name;
        std::string method;
        std::string header;
        std::string value;
        bool allowed;
    };
    const Case cases[] = {
        {"plain", "POST", "X-Oss-Meta-Sha256", "abc", true},
        {"empty value", "GET", "X-Empty", "", true},
        {"CR LF in a value", "GET", "X-A", "a\r\nInjected: 1", false},
        {"LF in a value", "GET", "X-A", "a\nb", false},
        {"CR in a value", "GET", "X-A", "a\rb", false},
        {"NUL in a value", "GET", "X-A", std::string("a\0b", 3), false},
        {"space in a name", "GET", "Bad Name", "v", false},
        {"colon in a name", "GET", "X:Y", "v", false},
        {"empty name", "GET", "", "v", false},
        {"bad method", "GET /x HTTP/1.1\r\n", "X-A", "v", false},
        {"empty method", "", "X-A", "v", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest request = testing::httpRequest(c.method, "https://example.com/");
        request.headers = {{c.header, c.value}};
        auto refusal = HttpTransport::check(request);
        EXPECT_EQ(!refusal.has_value(), c.allowed);
        if (refusal) {
            EXPECT_EQ(codeOf(*refusal), HttpErrorCode::invalidRequest);
        }
    }
}

class HttpTransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gateway.running());
        unsetenv("SIVO_GATEWAY_CA_FILE");
        token = gateway.signIn("user@example.com");
    }

    HttpRequest get(const std::string& path, double timeout = 10) {
        HttpRequest request = testing::httpRequest("GET", gateway.baseURL() + path, timeout);
        request.headers = {{"Authorization", "Bearer " + token}};
        return request;
    }
    HttpRequest postJSON(const std::string& path, const json& body) {
        HttpRequest request = get(path);
        request.method = "POST";
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = body.dump();
        return request;
    }
    // A recognition request; the gateway streams the scripted chunks back.
    HttpRequest recognition(const std::vector<std::string>& chunks, int delayMs = 0, double timeout = 10) {
        gateway.post("/test/asr/script", {{"raw_chunks", chunks}, {"line_delay_ms", delayMs}});
        std::string wav = std::string("RIFF\0\0\0\0WAVE", 12) + std::string(32, '\0');
        gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(wav.data()), wav.size());
        json body = {
            {"model", "qwen3-asr-flash"},
            {"messages",
             json::array(
                 {{{"role", "user"},
                   {"content",
                    json::array({{{"type", "input_audio"},
                                  {"input_audio", {{"data", std::string("data:audio/wav;base64,") + encoded}}}}})}}})},
            {"stream", true}};
        g_free(encoded);
        HttpRequest request = postJSON("v1/chat/completions", body);
        request.timeoutSeconds = timeout;
        return request;
    }
    std::vector<std::string> readLines(const HttpRequest& request, Result<HttpResponseHead>* outcome = nullptr,
                                       std::size_t stopAfter = SIZE_MAX) {
        std::vector<std::string> lines;
        auto result = HttpTransport::shared().performLines(request, {}, nullptr, [&](std::string_view line) {
            lines.emplace_back(line);
            return lines.size() < stopAfter;
        });
        if (outcome)
            *outcome = result;
        else
            EXPECT_TRUE(result.ok()) << result.error().message;
        return lines;
    }

    testing::TestGateway gateway;
    std::string token;
};

TEST_F(HttpTransportTest, ARefusedRequestSendsNothing) {
    HttpRequest request = get("v1/me");
    request.headers.emplace_back("X-Trace", "1\r\nX-Injected: yes");
    auto result = HttpTransport::shared().perform(request);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(codeOf(result.error()), HttpErrorCode::invalidRequest);
    EXPECT_TRUE(gateway.requests().empty());
}

TEST_F(HttpTransportTest, SendsMethodHeadersAndBodyAsGiven) {
    auto reply = HttpTransport::shared().perform(postJSON("v1/auth/code", {{"email", "a@b.c"}}));
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->header("content-type"), "application/json");
    json seen = gateway.requests().at(0);
    EXPECT_EQ(seen["method"], "POST");
    EXPECT_EQ(seen["body"], R"({"email":"a@b.c"})");
    EXPECT_EQ(seen["headers"]["Content-Type"], "application/json");
    EXPECT_FALSE(seen["headers"].contains("Expect"));

    // A body without a content type gets none of curl's own.
    HttpRequest bare = postJSON("v1/auth/code", {{"email", "a@b.c"}});
    bare.headers = {};
    ASSERT_TRUE(HttpTransport::shared().perform(bare).ok());
    EXPECT_FALSE(gateway.requests().at(1)["headers"].contains("Content-Type"));
}

TEST_F(HttpTransportTest, RedirectsAreNotFollowed) {
    gateway.addFault(
        {{"path", "/v1/me"}, {"status", 302}, {"headers", {{"Location", gateway.baseURL() + "test/health"}}}});
    auto reply = HttpTransport::shared().perform(get("v1/me"));
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(reply->status, 302);
    EXPECT_EQ(gateway.requests().size(), 1u);
}

TEST_F(HttpTransportTest, LinesEndAtLineFeedCarriageReturnOrBoth) {
    // Chunks arrive apart, so a CR at the end of one and the LF opening the next are one line end.
    auto lines = readLines(recognition({"one\r", "\ntwo\r", "three\n", "\n", "fo", "ur\r\n", "last"}, 20));
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", "", "four", "last"}));
}

TEST_F(HttpTransportTest, TheReaderMayStopEarly) {
    Result<HttpResponseHead> outcome = Error{};
    auto lines = readLines(recognition({"a\n", "b\n", "c\n"}), &outcome, 1);
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome->status, 200);
    EXPECT_EQ(lines, (std::vector<std::string>{"a"}));

    // The head alone may decide that the body is not read at all.
    gateway.addFault({{"path", "/v1/chat/completions"}, {"status", 401}, {"body", "line\nline\n"}});
    int bodyLines = 0;
    auto head = HttpTransport::shared().performLines(
        recognition({"x\n"}), {}, [](const HttpResponseHead& h) { return h.status == 200; },
        [&](std::string_view) { return ++bodyLines > 0; });
    ASSERT_TRUE(head.ok());
    EXPECT_EQ(head->status, 401);
    EXPECT_EQ(bodyLines, 0);
}

TEST_F(HttpTransportTest, IdleTimeCountsSilenceNotTheWholeTransfer) {
    // Six chunks 0.4 s apart take longer than the 2 s time-out but are never silent for it.
    auto lines = readLines(recognition({"1\n", "2\n", "3\n", "4\n", "5\n", "6\n"}, 400, 2.0));
    EXPECT_EQ(lines.size(), 6u);

    // A reply that stops half-way stays silent: the time-out ends it.
    gateway.addFault({{"path", "/v1/me"}, {"action", "stall_body"}, {"status", 200}, {"body", "partial\n"}});
    auto started = std::chrono::steady_clock::now();
    auto stalled = HttpTransport::shared().perform(get("v1/me", 0.5));
    ASSERT_FALSE(stalled.ok());
    EXPECT_EQ(codeOf(stalled.error()), HttpErrorCode::timedOut);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 10.0);
}

// Bytes that keep coming, never silent for the idle time-out, end at the overall
// deadline with the time-out error; a slow call inside the deadline succeeds.
TEST_F(HttpTransportTest, TheDeadlineEndsRepliesThatNeverFinish) {
    struct Case {
        const char* action;
        const char* path;
    };
    const Case cases[] = {{"trickle", "/v1/me"}, {"keepalive", "/v1/chat/completions"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        gateway.addFault({{"path", c.path}, {"action", c.action}, {"status", 200}, {"delay_ms", 200}});
        HttpRequest request = std::string(c.path) == "/v1/me" ? get("v1/me", 1.0) : recognition({}, 0, 1.0);
        request.deadlineSeconds = 2;
        const auto started = std::chrono::steady_clock::now();
        Result<HttpResponseHead> outcome = HttpResponseHead{};
        readLines(request, &outcome);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(codeOf(outcome.error()), HttpErrorCode::timedOut);
        EXPECT_GE(took, 2.0);
        EXPECT_LT(took, 3.0) << "within the deadline and a second";
        gateway.remove("/test/faults");
    }
    // Six lines 0.25 s apart: slow, but well inside the deadline.
    auto slow = recognition({"1\n", "2\n", "3\n", "4\n", "5\n", "6\n"}, 250, 1.0);
    slow.deadlineSeconds = 5;
    EXPECT_EQ(readLines(slow).size(), 6u);
}

TEST_F(HttpTransportTest, BrokenRepliesAreTransportErrors) {
    struct Case {
        const char* action;
        HttpErrorCode expected;
    };
    const Case cases[] = {
        {"garbage", HttpErrorCode::notHTTP},
        {"cut", HttpErrorCode::connectionLost},
        {"cut_body", HttpErrorCode::connectionLost},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        // Every time: curl may retry once on a reused connection that died.
        gateway.addFault({{"path", "/v1/me"}, {"action", c.action}, {"status", 200}, {"body", "{"}, {"times", 0}});
        auto result = HttpTransport::shared().perform(get("v1/me"));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(codeOf(result.error()), c.expected) << result.error().message;
        gateway.remove("/test/faults");
    }
    auto refused = HttpTransport::shared().perform(testing::httpRequest("GET", "http://127.0.0.1:1/"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(codeOf(refused.error()), HttpErrorCode::cannotConnect);
}

TEST_F(HttpTransportTest, BodiesAndLinesHaveALimit) {
    HttpRequest request = get("v1/me");
    request.maxResponseBytes = 10;
    auto result = HttpTransport::shared().perform(request);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(codeOf(result.error()), HttpErrorCode::responseTooLarge);

    HttpRequest stream = recognition({"short\n", std::string(50, 'x') + "\n"});
    stream.maxResponseBytes = 20;
    Result<HttpResponseHead> outcome = Error{};
    auto lines = readLines(stream, &outcome);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(codeOf(outcome.error()), HttpErrorCode::responseTooLarge);
    EXPECT_EQ(lines, (std::vector<std::string>{"short"}));

    // Short lines without end still end: the whole stream has a budget too.
    HttpRequest endless = recognition(std::vector<std::string>(40, std::string(99, 'y') + "\n"));
    endless.maxStreamedBytes = 1000;
    lines = readLines(endless, &outcome);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(codeOf(outcome.error()), HttpErrorCode::responseTooLarge);
    EXPECT_LE(lines.size(), 10u);
}

TEST_F(HttpTransportTest, SendDeliversOnTheMainLoop) {
    ManualMainLoop loop;
    ScopedMainLoop scope(loop);
    std::optional<Result<HttpResponse>> result;
    std::thread::id deliveredOn;
    HttpTransport::shared().send(get("v1/me"), {}, [&](Result<HttpResponse> r) {
        deliveredOn = std::this_thread::get_id();
        result.emplace(std::move(r));
    });
    ASSERT_TRUE(loop.runUntil([&] { return result.has_value(); }, 20));
    EXPECT_EQ(deliveredOn, std::this_thread::get_id());
    ASSERT_TRUE(result->ok());
    EXPECT_EQ(json::parse((*result)->body)["email"], "user@example.com");
}

class HttpUploadTest : public HttpTransportTest {
protected:
    void SetUp() override {
        HttpTransportTest::SetUp();
        std::string pattern = (std::filesystem::temp_directory_path() / "sivo-upload-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(pattern.data()));
        folder = pattern;
        file = folder / "track.m4a";
        contents = std::string(300000, '\0');
        for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i * 7);
        std::ofstream(file, std::ios::binary) << contents;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    static std::string sha256(const std::string& bytes) {
        unsigned char digest[32];
        unsigned int size = 0;
        EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
        static const char* hex = "0123456789abcdef";
        std::string out;
        for (unsigned i = 0; i < size; ++i) out += {hex[digest[i] >> 4], hex[digest[i] & 15]};
        return out;
    }
    // Declares a job with one track and returns the upload request its grant describes.
    HttpRequest grantedUpload(std::int64_t declaredLength) {
        json track = {{"source", "microphone"},           {"content_type", "audio/mp4"},
                      {"content_length", declaredLength}, {"sha256", sha256(contents)},
                      {"declared_duration_seconds", 9.5}, {"transcribe", true}};
        auto job = HttpTransport::shared().perform(
            postJSON("v1/meeting-jobs", {{"client_meeting_id", "0B3C1E7A-1111-4222-8333-444455556666"},
                                         {"attempt_id", "9F1C2D3E-AAAA-4BBB-8CCC-DDDDEEEEFFFF"},
                                         {"mode", "onsite"},
                                         {"tracks", json::array({track})}}));
        EXPECT_TRUE(job.ok() && job->status == 200);
        jobID = json::parse(job->body)["id"];
        auto grant = HttpTransport::shared().perform(
            postJSON("v1/meeting-jobs/" + jobID + "/tracks/microphone/upload-url", json::object()));
        EXPECT_TRUE(grant.ok() && grant->status == 200);
        json g = json::parse(grant->body);
        HttpRequest upload = testing::httpRequest(g["method"], g["url"], 30);
        upload.bodyFile = file;
        for (auto& [name, value] : g["headers"].items()) upload.headers.emplace_back(name, value);
        return upload;
    }

    std::filesystem::path folder, file;
    std::string contents;
    std::string jobID;
};

TEST_F(HttpUploadTest, StreamsAFileToAPresignedAddress) {
    auto reply = HttpTransport::shared().perform(grantedUpload(static_cast<std::int64_t>(contents.size())));
    ASSERT_TRUE(reply.ok()) << reply.error().message;
    EXPECT_EQ(reply->status, 200) << reply->body;
    json job = gateway.get("/test/meeting-jobs/" + jobID);
    EXPECT_EQ(job["tracks"][0]["uploaded"], true);
    EXPECT_EQ(job["tracks"][0]["received_bytes"], contents.size());
    json put = gateway.requests().back();
    EXPECT_EQ(put["method"], "PUT");
    EXPECT_FALSE(put["headers"].contains("Authorization"));
    EXPECT_EQ(put["headers"]["Content-Type"], "audio/mp4");
}

TEST_F(HttpUploadTest, TheGatewayChecksTheDeclaredLengthAndAnUnreadableFileSendsNothing) {
    auto mismatched = HttpTransport::shared().perform(grantedUpload(12));
    ASSERT_TRUE(mismatched.ok());
    EXPECT_EQ(mismatched->status, 400);
    EXPECT_NE(mismatched->body.find("IncompleteBody"), std::string::npos);

    HttpRequest missing = grantedUpload(12);
    missing.bodyFile = folder / "gone.m4a";
    std::size_t before = gateway.requests().size();
    auto result = HttpTransport::shared().perform(missing);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(codeOf(result.error()), HttpErrorCode::fileUnreadable);
    EXPECT_EQ(gateway.requests().size(), before);

    // Only the regular file named is sent: a link there (to a file of the right
    // length), or a FIFO that nobody writes, is unreadable and sends nothing.
    std::filesystem::create_symlink(file, folder / "linked.m4a");
    ASSERT_EQ(::mkfifo((folder / "fifo.m4a").c_str(), 0600), 0);
    for (const char* name : {"linked.m4a", "fifo.m4a"}) {
        HttpRequest planted = grantedUpload(static_cast<std::int64_t>(contents.size()));
        planted.bodyFile = folder / name;
        before = gateway.requests().size();
        result = HttpTransport::shared().perform(planted);
        ASSERT_FALSE(result.ok()) << name;
        EXPECT_EQ(codeOf(result.error()), HttpErrorCode::fileUnreadable) << name;
        EXPECT_EQ(gateway.requests().size(), before) << name;
    }
}

// Certificates are always verified: without the test authority the same gateway fails.
TEST(HttpTransportTlsTest, TrustsTheTestAuthorityOnlyWhenNamed) {
    testing::TestGateway gateway(testing::httpsGateway());
    ASSERT_TRUE(gateway.running());
    HttpRequest request = testing::httpRequest("GET", gateway.baseURL() + "test/health");

    unsetenv("SIVO_GATEWAY_CA_FILE");
    auto untrusted = HttpTransport::shared().perform(request);
    ASSERT_FALSE(untrusted.ok());
    EXPECT_EQ(codeOf(untrusted.error()), HttpErrorCode::secureConnectionFailed);

    setenv("SIVO_GATEWAY_CA_FILE", gateway.caFile().c_str(), 1);
    auto trusted = HttpTransport::shared().perform(request);
    ASSERT_TRUE(trusted.ok()) << trusted.error().message;
    EXPECT_EQ(trusted->status, 200);
    unsetenv("SIVO_GATEWAY_CA_FILE");
}

}  // namespace
}  // namespace sivo
