#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "cloud/AccountTokenStore.h"
#include "cloud/GatewayError.h"
#include "cloud/MeetingJobClient.h"
#include "platform/net/HttpTransport.h"
#include "testing/gateway/Await.h"
#include "testing/gateway/TestGateway.h"

namespace sivo {
namespace {

using nlohmann::json;
using testing::awaitCall;
using Client = MeetingJobClient;

std::string sha256Hex(const std::string& bytes) {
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

std::string bytesOf(std::size_t size, std::uint32_t seed) {
    std::string bytes(size, '\0');
    for (auto& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<char>(seed >> 24);
    }
    return bytes;
}

// Each call through its asynchronous form, awaited on a loop of its own.
Result<Client::Job> create(const Uuid& meeting, const Uuid& attempt, MeetingMode mode,
                           std::vector<Client::TrackDeclaration> tracks) {
    return awaitCall<Client::Job>(
        [&](Completion<Client::Job> done) { Client::create(meeting, attempt, mode, tracks, {}, std::move(done)); });
}
Result<Client::UploadAuthorization> grantFor(const std::string& id, MeetingAudioSource source) {
    return awaitCall<Client::UploadAuthorization>([&](Completion<Client::UploadAuthorization> done) {
        Client::uploadAuthorization(id, source, {}, std::move(done));
    });
}
Result<void> upload(const std::filesystem::path& file, const Client::UploadAuthorization& grant) {
    return awaitCall<void>([&](Completion<void> done) { Client::upload(file, grant, {}, std::move(done)); });
}
using JobCall = std::function<void(std::string, CancellationToken, Completion<Client::Job>)>;
Result<Client::Job> jobCall(const JobCall& call, const std::string& id) {
    return awaitCall<Client::Job>([&](Completion<Client::Job> done) { call(id, {}, std::move(done)); });
}
Result<Client::Job> commit(const std::string& id) { return jobCall(&Client::commit, id); }
Result<Client::Job> status(const std::string& id) { return jobCall(&Client::status, id); }
Result<Client::Job> retry(const std::string& id) { return jobCall(&Client::retry, id); }
Result<Client::JobResult> result(const std::string& id) {
    return awaitCall<Client::JobResult>(
        [&](Completion<Client::JobResult> done) { Client::result(id, {}, std::move(done)); });
}
Result<void> acknowledge(const std::string& id, const std::string& hash) {
    return awaitCall<void>([&](Completion<void> done) { Client::acknowledge(id, hash, {}, std::move(done)); });
}

std::string describe(const Error& error) {
    return error.domain + "/" + std::to_string(error.code) + ": " + error.message;
}

template <class T>
std::string describe(const Result<T>& result) {
    return result.ok() ? std::string("(success)") : describe(result.error());
}

std::optional<MeetingJobError> jobError(const Error& error) { return MeetingJobError::from(error); }

class MeetingJobClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gateway.running());
        gateway.useAsGateway();
        token = gateway.signIn("meeting@example.com");
        ASSERT_TRUE(AccountTokenStore::write(token));
        gateway.clearRequests();
    }

    // A track file in the temporary home and its declaration.
    Client::TrackDeclaration track(MeetingAudioSource source, std::size_t size, std::uint32_t seed) {
        std::string bytes = bytesOf(size, seed);
        auto path = home.path() / (std::string(rawValue(source)) + ".m4a");
        std::ofstream(path, std::ios::binary) << bytes;
        files[source] = path;
        return {source, "audio/mp4", static_cast<std::int64_t>(size), sha256Hex(bytes), size / 32000.0, true};
    }

    void configure(const json& config) const { gateway.post("/test/meeting/config", config); }
    json jobOnGateway(const std::string& id) const { return gateway.get("/test/meeting-jobs/" + id); }

    // A job whose tracks are all uploaded, ready to be committed.
    Client::Job uploadedJob() {
        auto job = create(Uuid::random(), Uuid::random(), MeetingMode::onsite,
                          {track(MeetingAudioSource::microphone, 4096, 1)});
        EXPECT_TRUE(job.ok()) << describe(job);
        auto grant = grantFor(job->id, MeetingAudioSource::microphone);
        EXPECT_TRUE(grant.ok()) << describe(grant);
        auto sent = upload(files[MeetingAudioSource::microphone], *grant);
        EXPECT_TRUE(sent.ok()) << describe(sent);
        return *job;
    }

    testing::TemporaryHome home;
    testing::TestGateway gateway;
    std::string token;
    std::map<MeetingAudioSource, std::filesystem::path> files;
};

// create → upload each track → commit → poll → result → acknowledge, with every
// request as the gateway saw it.
TEST_F(MeetingJobClientTest, AWholeJobRun) {
    configure({{"polls_to_ready", 2}});
    auto meeting = Uuid::parse("6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f").value();
    auto attempt = Uuid::parse("abcdef01-2345-4678-89ab-cdef01234567").value();
    std::vector<Client::TrackDeclaration> tracks = {track(MeetingAudioSource::microphone, 70000, 1),
                                                    track(MeetingAudioSource::systemAudio, 50001, 2)};

    auto job = create(meeting, attempt, MeetingMode::online, tracks);
    ASSERT_TRUE(job.ok()) << describe(job);
    EXPECT_EQ(job->mode, MeetingMode::online);
    EXPECT_EQ(job->state, Client::State::awaitingUpload);
    EXPECT_FALSE(job->resultHash);
    ASSERT_EQ(job->tracks.size(), 2u);
    EXPECT_EQ(job->tracks[1].source, MeetingAudioSource::systemAudio);

    for (const auto& declared : tracks) {
        SCOPED_TRACE(rawValue(declared.source));
        auto grant = grantFor(job->id, declared.source);
        ASSERT_TRUE(grant.ok()) << describe(grant);
        EXPECT_EQ(grant->method, "PUT");
        EXPECT_EQ(grant->headers, (std::map<std::string, std::string>{{"Content-Type", "audio/mp4"}}));
        auto sent = upload(files[declared.source], *grant);
        ASSERT_TRUE(sent.ok()) << describe(sent);
    }
    auto onGateway = jobOnGateway(job->id);
    for (const auto& stored : onGateway["tracks"]) EXPECT_TRUE(stored["uploaded"].get<bool>()) << stored.dump();

    auto committed = commit(job->id);
    ASSERT_TRUE(committed.ok()) << describe(committed);
    EXPECT_EQ(committed->state, Client::State::queued);
    std::vector<Client::State> polled;
    while (polled.size() < 5 && (polled.empty() || polled.back() != Client::State::ready)) {
        auto current = status(job->id);
        ASSERT_TRUE(current.ok()) << describe(current);
        polled.push_back(current->state);
        if (current->state == Client::State::ready) {
            EXPECT_TRUE(current->resultHash);
            EXPECT_EQ(current->tracks[0].actualAudioSeconds, tracks[0].declaredDurationSeconds);
        }
    }
    EXPECT_EQ(polled, (std::vector<Client::State>{Client::State::transcribing, Client::State::ready}));

    auto fetched = result(job->id);
    ASSERT_TRUE(fetched.ok()) << describe(fetched);
    EXPECT_EQ(fetched->id, job->id);
    ASSERT_EQ(fetched->tracks.size(), 2u);
    EXPECT_EQ(fetched->tracks[0].source, MeetingAudioSource::microphone);
    const JSONValue* transcripts = fetched->tracks[0].result.member("transcripts");
    ASSERT_TRUE(transcripts && transcripts->array() && !transcripts->array()->empty());
    EXPECT_EQ(*transcripts->array()->front().member("text"), JSONValue("大家好，今天讨论发布计划。"));

    ASSERT_TRUE(acknowledge(job->id, fetched->resultHash).ok());
    EXPECT_EQ(jobOnGateway(job->id)["state"], "cleaned");

    // Every request, in order, as it reached the gateway.
    struct Expected {
        std::string method;
        std::string path;
        std::optional<json> body;  // nothing: no body and no content type
        bool signedWithToken = true;
    };
    std::string jobPath = "/v1/meeting-jobs/" + job->id;
    json createBody = {{"client_meeting_id", "6F1C2D3E-4B5A-4C6D-8E7F-0A1B2C3D4E5F"},
                       {"attempt_id", "ABCDEF01-2345-4678-89AB-CDEF01234567"},
                       {"mode", "online"},
                       {"tracks", json::array()}};
    for (const auto& t : tracks)
        createBody["tracks"].push_back({{"source", rawValue(t.source)},
                                        {"content_type", "audio/mp4"},
                                        {"content_length", t.contentLength},
                                        {"sha256", t.sha256},
                                        {"declared_duration_seconds", t.declaredDurationSeconds},
                                        {"transcribe", true}});
    std::vector<Expected> expected = {
        {"POST", "/v1/meeting-jobs", createBody},
        {"POST", jobPath + "/tracks/microphone/upload-url", json::object()},
        {"PUT", "/oss/" + job->id + "/microphone", std::nullopt, false},
        {"POST", jobPath + "/tracks/systemAudio/upload-url", json::object()},
        {"PUT", "/oss/" + job->id + "/systemAudio", std::nullopt, false},
        {"POST", jobPath + "/commit", json::object()},
        {"GET", jobPath, std::nullopt},
        {"GET", jobPath, std::nullopt},
        {"GET", jobPath + "/result", std::nullopt},
        {"POST", jobPath + "/ack", json{{"result_hash", fetched->resultHash}}},
    };
    auto seen = gateway.requests();
    ASSERT_EQ(seen.size(), expected.size()) << seen.dump(1);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& want = expected[i];
        const json& got = seen[i];
        SCOPED_TRACE(want.method + " " + want.path);
        EXPECT_EQ(got["method"], want.method);
        EXPECT_EQ(got["path"], want.path);
        EXPECT_EQ(got["headers"].contains("Authorization"), want.signedWithToken);
        if (want.signedWithToken) {
            EXPECT_EQ(got["headers"]["Authorization"], "Bearer " + token);
        }
        if (want.method == "PUT") continue;  // the upload is checked on its own
        if (want.body) {
            EXPECT_EQ(got["headers"]["Content-Type"], "application/json");
            EXPECT_EQ(json::parse(got["body"].get<std::string>()), *want.body);
        } else {
            EXPECT_FALSE(got["headers"].contains("Content-Type"));
            EXPECT_EQ(got["body_size"], 0);
        }
    }
    // The empty body is an empty object, never nothing.
    EXPECT_EQ(seen[1]["body"], "{}");
    EXPECT_EQ(seen[5]["body"], "{}");
}

TEST_F(MeetingJobClientTest, RetryAFailedJob) {
    configure({{"polls_to_ready", 1}, {"fail_next", {{"error_code", "ASR_TIMEOUT"}, {"retryable", true}}}});
    auto job = uploadedJob();
    ASSERT_TRUE(commit(job.id).ok());
    auto failed = status(job.id);
    ASSERT_TRUE(failed.ok()) << describe(failed);
    EXPECT_EQ(failed->state, Client::State::failed);
    EXPECT_EQ(failed->errorCode, "ASR_TIMEOUT");
    EXPECT_TRUE(failed->retryable);

    gateway.clearRequests();
    auto retried = retry(job.id);
    ASSERT_TRUE(retried.ok()) << describe(retried);
    EXPECT_EQ(retried->state, Client::State::queued);
    EXPECT_FALSE(retried->errorCode);
    auto seen = gateway.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["method"], "POST");
    EXPECT_EQ(seen[0]["path"], "/v1/meeting-jobs/" + job.id + "/retry");
    EXPECT_EQ(seen[0]["body"], "{}");
    EXPECT_EQ(seen[0]["headers"]["Content-Type"], "application/json");

    // The gateway's own refusal comes back with its status and text.
    auto again = retry(job.id);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(jobError(again.error()), (MeetingJobError{409, "任务不可重试"}));
}

TEST_F(MeetingJobClientTest, WithoutATokenNoJobRequestIsSentButAnUploadStillGoes) {
    auto job =
        create(Uuid::random(), Uuid::random(), MeetingMode::onsite, {track(MeetingAudioSource::microphone, 1000, 3)});
    ASSERT_TRUE(job.ok()) << describe(job);
    auto grant = grantFor(job->id, MeetingAudioSource::microphone);
    ASSERT_TRUE(grant.ok()) << describe(grant);
    ASSERT_TRUE(AccountTokenStore::write(std::nullopt));
    gateway.clearRequests();

    const std::vector<std::pair<const char*, std::function<Error()>>> calls = {
        {"create", [&] { return create(Uuid::random(), Uuid::random(), MeetingMode::onsite, {}).error(); }},
        {"uploadAuthorization", [&] { return grantFor(job->id, MeetingAudioSource::microphone).error(); }},
        {"commit", [&] { return commit(job->id).error(); }},
        {"status", [&] { return status(job->id).error(); }},
        {"result", [&] { return result(job->id).error(); }},
        {"retry", [&] { return retry(job->id).error(); }},
        {"acknowledge", [&] { return acknowledge(job->id, "h").error(); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(GatewayError::from(call()), (GatewayError{401, "未登录 Sivo 账号"}));
    }
    EXPECT_TRUE(gateway.requests().empty());

    auto sent = upload(files[MeetingAudioSource::microphone], *grant);
    EXPECT_TRUE(sent.ok()) << describe(sent);
    EXPECT_EQ(gateway.requests().size(), 1u);
}

// What a failed job request reports, by what the gateway answered.
TEST_F(MeetingJobClientTest, FailureStatusesAndTheirMessages) {
    const std::string path = "/v1/meeting-jobs/mj-x";
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::string contentType;
        std::optional<MeetingJobError> jobError;  // else a GatewayError for the status
        bool messageIsPrefix = false;
    };
    const Case cases[] = {
        {"error and message", 500, R"({"error":"任务处理失败","message":"ignored"})", "application/json",
         MeetingJobError{500, "任务处理失败"}},
        {"error not a text", 503, R"({"error":5,"message":"稍后再试"})", "application/json",
         MeetingJobError{503, "稍后再试"}},
        {"empty error text", 422, R"({"error":"","message":"m"})", "application/json", MeetingJobError{422, ""}},
        {"HTML", 502, "<html><body>Bad Gateway</body></html>", "text/html",
         MeetingJobError{502, "会议接口失败（HTTP 502）"}},
        {"empty object", 500, "{}", "application/json", MeetingJobError{500, "会议接口失败（HTTP 500）"}},
        {"array", 500, R"(["error"])", "application/json", MeetingJobError{500, "会议接口失败（HTTP 500）"}},
        {"neither member", 429, R"({"detail":"slow down"})", "application/json",
         MeetingJobError{429, "会议接口失败（HTTP 429）"}},
        {"a redirect is a status", 302, "", "text/plain", MeetingJobError{302, "会议接口失败（HTTP 302）"}},
        {"401 whatever the body", 401, R"({"error":"x"})", "application/json", std::nullopt},
        {"402 whatever the body", 402, R"({"error":"x"})", "application/json", std::nullopt},
        {"204 with no body", 204, "", "application/json", MeetingJobError{204, "会议接口响应解析失败："}, true},
        {"200 of another shape", 200, R"({"id":"mj-x"})", "application/json",
         MeetingJobError{200, "会议接口响应解析失败："}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json fault = {
            {"method", "GET"}, {"path", path}, {"status", c.status}, {"body", c.body}, {"content_type", c.contentType}};
        if (c.status == 302) fault["headers"] = {{"Location", gateway.baseURL() + "v1/me"}};
        gateway.addFault(fault);
        auto reply = status("mj-x");
        ASSERT_FALSE(reply.ok());
        if (!c.jobError) {
            EXPECT_EQ(GatewayError::from(reply.error()), GatewayError::map(c.status));
            continue;
        }
        auto error = jobError(reply.error());
        ASSERT_TRUE(error) << describe(reply.error());
        EXPECT_EQ(error->statusCode, c.jobError->statusCode);
        if (c.messageIsPrefix) {
            EXPECT_TRUE(error->message.starts_with(c.jobError->message)) << error->message;
            EXPECT_GT(error->message.size(), c.jobError->message.size());
        } else {
            EXPECT_EQ(error->message, c.jobError->message);
        }
        EXPECT_EQ(reply.error().message, error->message);  // no prefix of any kind
    }

    // Statuses from the gateway itself.
    auto unknown = status("mj-none");
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(jobError(unknown.error()), (MeetingJobError{404, "任务不存在"}));
    auto job =
        create(Uuid::random(), Uuid::random(), MeetingMode::onsite, {track(MeetingAudioSource::microphone, 10, 4)});
    ASSERT_TRUE(job.ok());
    auto early = result(job->id);
    ASSERT_FALSE(early.ok());
    EXPECT_EQ(jobError(early.error()), (MeetingJobError{409, "任务结果尚未就绪"}));
    gateway.signIn("meeting@example.com", 0);
    auto broke =
        create(Uuid::random(), Uuid::random(), MeetingMode::onsite, {track(MeetingAudioSource::microphone, 10, 4)});
    ASSERT_FALSE(broke.ok());
    EXPECT_EQ(GatewayError::from(broke.error()), GatewayError::map(402));
    ASSERT_TRUE(AccountTokenStore::write("expired"));
    auto expired = status(job->id);
    ASSERT_FALSE(expired.ok());
    EXPECT_EQ(GatewayError::from(expired.error()), GatewayError::map(401));
}

TEST_F(MeetingJobClientTest, AcknowledgementNeedsItsFlagButNotItsValue) {
    const std::string path = "/v1/meeting-jobs/mj-1/ack";
    gateway.addFault({{"path", path}, {"status", 200}, {"body", R"({"ok":false})"}});
    EXPECT_TRUE(acknowledge("mj-1", "h").ok());
    gateway.addFault({{"path", path}, {"status", 200}, {"body", R"({})"}});
    auto missing = acknowledge("mj-1", "h");
    ASSERT_FALSE(missing.ok());
    auto error = jobError(missing.error());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->statusCode, 200);
    EXPECT_TRUE(error->message.starts_with("会议接口响应解析失败：")) << error->message;
}

TEST_F(MeetingJobClientTest, RepliesThatAreNotHTTPAreJobErrors) {
    gateway.addFault({{"path", "/v1/meeting-jobs/mj-1"}, {"action", "garbage"}, {"body", R"({"id":"mj-1"})"}});
    auto reply = status("mj-1");
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(jobError(reply.error()), (MeetingJobError{0, "会议接口返回非 HTTP 响应"}));

    auto job = uploadedJob();
    auto grant = grantFor(job.id, MeetingAudioSource::microphone);
    ASSERT_TRUE(grant.ok());
    gateway.addFault({{"method", "PUT"}, {"path", "/oss/*"}, {"action", "garbage"}});
    auto sent = upload(files[MeetingAudioSource::microphone], *grant);
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(jobError(sent.error()), (MeetingJobError{0, "OSS 上传返回非 HTTP 响应"}));
}

// An id that arrives from the gateway (or from a meeting file) names one job
// and nothing else: it goes into the path as one escaped segment.
TEST_F(MeetingJobClientTest, AJobIDStaysOnePathSegment) {
    const std::string oddID = "会议/../1 ?#%";
    configure({{"next_job_id", oddID}, {"polls_to_ready", 0}});
    auto job = uploadedJob();
    ASSERT_EQ(job.id, oddID);
    auto committed = commit(job.id);
    ASSERT_TRUE(committed.ok()) << describe(committed);
    EXPECT_EQ(committed->state, Client::State::ready);
    gateway.clearRequests();
    auto current = status(job.id);
    ASSERT_TRUE(current.ok()) << describe(current);
    EXPECT_EQ(current->id, oddID);
    auto seen = gateway.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["target"], "/v1/meeting-jobs/%E4%BC%9A%E8%AE%AE%2F..%2F1%20%3F%23%25");

    gateway.clearRequests();
    for (const char* refused : {"", ".", ".."}) {
        SCOPED_TRACE(refused);
        const std::vector<Error> errors = {grantFor(refused, MeetingAudioSource::microphone).error(),
                                           commit(refused).error(),
                                           status(refused).error(),
                                           result(refused).error(),
                                           retry(refused).error(),
                                           acknowledge(refused, "h").error()};
        for (const auto& error : errors) EXPECT_EQ(jobError(error), (MeetingJobError{0, "会议任务标识无效"}));
    }
    EXPECT_TRUE(gateway.requests().empty());
}

// The upload reaches storage byte for byte, with the grant's headers and
// nothing of the account.
TEST_F(MeetingJobClientTest, AnUploadSendsTheFileWithOnlyTheGrantsHeaders) {
    configure({{"upload_headers", {{"x-oss-meta-meeting", "m-1"}, {"x-oss-forbid-overwrite", "true"}}}});
    auto declared = track(MeetingAudioSource::systemAudio, 300001, 9);
    auto job = create(Uuid::random(), Uuid::random(), MeetingMode::online, {declared});
    ASSERT_TRUE(job.ok());
    auto grant = grantFor(job->id, MeetingAudioSource::systemAudio);
    ASSERT_TRUE(grant.ok()) << describe(grant);
    gateway.clearRequests();
    auto sent = upload(files[MeetingAudioSource::systemAudio], *grant);
    ASSERT_TRUE(sent.ok()) << describe(sent);

    auto seen = gateway.requests();
    ASSERT_EQ(seen.size(), 1u);
    const json& put = seen[0];
    EXPECT_EQ(put["method"], "PUT");
    EXPECT_EQ(put["body_size"], declared.contentLength);
    EXPECT_EQ(put["body_sha256"], declared.sha256);
    EXPECT_EQ(put["headers"]["Content-Length"], std::to_string(declared.contentLength));
    // What the client added besides the grant: only what HTTP itself needs.
    std::set<std::string> added;
    for (const auto& [name, value] : put["headers"].items()) {
        auto granted = grant->headers.find(name);
        if (granted != grant->headers.end()) {
            EXPECT_EQ(value, granted->second) << name;
        } else {
            added.insert(name);
        }
    }
    EXPECT_EQ(added, (std::set<std::string>{"Accept", "Content-Length", "Host", "User-Agent"}));
    EXPECT_EQ(grant->headers.size(), 3u);
    EXPECT_TRUE(jobOnGateway(job->id)["tracks"][0]["uploaded"].get<bool>());
}

// A grant the client will not follow: nothing reaches the network.
TEST_F(MeetingJobClientTest, GrantsThatAreRefusedSendNothing) {
    auto job = uploadedJob();
    auto grant = grantFor(job.id, MeetingAudioSource::microphone);
    ASSERT_TRUE(grant.ok());
    auto file = files[MeetingAudioSource::microphone];
    gateway.clearRequests();

    auto withMethod = [&](std::string method) {
        auto changed = *grant;
        changed.method = std::move(method);
        return changed;
    };
    auto withURL = [&](std::string url) {
        auto changed = *grant;
        changed.url = std::move(url);
        return changed;
    };
    auto withHeader = [&](std::string name, std::string value) {
        auto changed = *grant;
        changed.headers[std::move(name)] = std::move(value);
        return changed;
    };
    struct Case {
        const char* name;
        Client::UploadAuthorization grant;
        const char* message;
    };
    const std::string httpsURL = grant->url;
    const Case cases[] = {
        {"lower-case put", withMethod("put"), "上传授权方法不是 PUT"},
        {"POST", withMethod("POST"), "上传授权方法不是 PUT"},
        {"plain http beyond loopback", withURL("http://192.0.2.1/oss/a/b?Signature=x"), "上传授权地址不安全"},
        {"another scheme", withURL("ftp://127.0.0.1/oss/a/b"), "上传授权地址不安全"},
        {"a user inside the address", withURL("https://user:pw@192.0.2.1/a"), "上传授权地址不安全"},
        {"a header value with CR LF", withHeader("x-oss-meta-a", "1\r\nAuthorization: Bearer x"), "上传授权请求头无效"},
        {"a header value with LF", withHeader("x-oss-meta-a", "1\nX: y"), "上传授权请求头无效"},
        {"a header value with NUL", withHeader("x-oss-meta-a", std::string("1\0", 2)), "上传授权请求头无效"},
        {"a header name that is not a token", withHeader("x oss", "1"), "上传授权请求头无效"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sent = upload(file, c.grant);
        ASSERT_FALSE(sent.ok());
        EXPECT_EQ(jobError(sent.error()), (MeetingJobError{0, c.message}));
    }
    EXPECT_TRUE(gateway.requests().empty());

    // The same refusal for a grant as the gateway sent it.
    configure({{"upload_headers", {{"x-oss-meta-a", "1\r\nInjected: yes"}}}});
    auto second =
        create(Uuid::random(), Uuid::random(), MeetingMode::onsite, {track(MeetingAudioSource::microphone, 10, 5)});
    ASSERT_TRUE(second.ok());
    auto bad = grantFor(second->id, MeetingAudioSource::microphone);
    ASSERT_TRUE(bad.ok()) << describe(bad);
    gateway.clearRequests();
    auto sent = upload(files[MeetingAudioSource::microphone], *bad);
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(jobError(sent.error()), (MeetingJobError{0, "上传授权请求头无效"}));
    EXPECT_TRUE(gateway.requests().empty());
}

TEST_F(MeetingJobClientTest, UploadStatusesAndFramingHeaders) {
    auto job =
        create(Uuid::random(), Uuid::random(), MeetingMode::onsite, {track(MeetingAudioSource::microphone, 5000, 6)});
    ASSERT_TRUE(job.ok());
    auto grant = grantFor(job->id, MeetingAudioSource::microphone);
    ASSERT_TRUE(grant.ok());
    auto file = files[MeetingAudioSource::microphone];

    struct Case {
        const char* name;
        json fault;
        std::optional<MeetingJobError> error;  // nothing: success
    };
    const Case cases[] = {
        {"403 from storage", {{"status", 403}, {"body", "<Error/>"}}, MeetingJobError{403, "OSS 上传失败（HTTP 403）"}},
        {"401 is storage's, not the account's", {{"status", 401}}, MeetingJobError{401, "OSS 上传失败（HTTP 401）"}},
        {"402 likewise", {{"status", 402}}, MeetingJobError{402, "OSS 上传失败（HTTP 402）"}},
        {"a redirect is not followed",
         {{"status", 307}, {"headers", {{"Location", gateway.baseURL() + "v1/me"}}}},
         MeetingJobError{307, "OSS 上传失败（HTTP 307）"}},
        {"200 with any body", {{"status", 200}, {"body", std::string(3 << 20, 'z')}}, std::nullopt},
        {"204", {{"status", 204}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gateway.clearRequests();
        json fault = c.fault;
        fault["method"] = "PUT";
        fault["path"] = "/oss/*";
        gateway.addFault(fault);
        auto sent = upload(file, *grant);
        if (c.error) {
            ASSERT_FALSE(sent.ok());
            EXPECT_EQ(jobError(sent.error()), *c.error);
        } else {
            EXPECT_TRUE(sent.ok()) << describe(sent);
        }
        EXPECT_EQ(gateway.requests().size(), 1u);
    }

    // The transport frames the body itself, whatever the grant says about it.
    auto framed = *grant;
    framed.headers["Content-Length"] = "1";
    framed.headers["Host"] = "elsewhere.example.com";
    gateway.clearRequests();
    auto sent = upload(file, framed);
    ASSERT_TRUE(sent.ok()) << describe(sent);
    auto seen = gateway.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["headers"]["Content-Length"], "5000");
    EXPECT_EQ(seen[0]["headers"]["Host"], "127.0.0.1:" + std::to_string(gateway.port()));
    EXPECT_TRUE(jobOnGateway(job->id)["tracks"][0]["uploaded"].get<bool>());

    // A file that cannot be read fails with the transport's error.
    auto missing = upload(home.path() / "missing.m4a", *grant);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().domain, kHttpErrorDomain);
    EXPECT_EQ(missing.error().code, static_cast<int>(HttpErrorCode::fileUnreadable));
}

}  // namespace
}  // namespace sivo
