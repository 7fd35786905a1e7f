// The test gateway stands in for the real one in every later test of the cloud
// client, so its own protocol is checked here: meeting jobs from creation to
// acknowledgement, and streamed recognition.
#include <glib.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/net/HttpTransport.h"
#include "testing/gateway/TestGateway.h"

namespace sivo {
namespace {

using nlohmann::json;

std::string sha256(const std::string& bytes) {
    unsigned char digest[32];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < size; ++i) out += {hex[digest[i] >> 4], hex[digest[i] & 15]};
    return out;
}

class TestGatewayProtocolTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gateway.running());
        token = gateway.signIn("meeting@example.com");
    }

    // Status and JSON reply of one gateway call.
    std::pair<int, json> call(const std::string& method, const std::string& path,
                              std::optional<json> body = std::nullopt) {
        HttpRequest request = testing::httpRequest(method, gateway.baseURL() + path);
        request.headers = {{"Authorization", "Bearer " + token}};
        if (body) {
            request.headers.emplace_back("Content-Type", "application/json");
            request.body = body->dump();
        }
        auto reply = HttpTransport::shared().perform(request);
        EXPECT_TRUE(reply.ok());
        if (!reply.ok()) return {0, nullptr};
        return {reply->status, json::parse(reply->body, nullptr, false)};
    }

    json declaration(const std::string& source, const std::string& bytes) {
        return {{"source", source},        {"content_type", "audio/mp4"},      {"content_length", bytes.size()},
                {"sha256", sha256(bytes)}, {"declared_duration_seconds", 2.5}, {"transcribe", true}};
    }

    json create(const std::vector<json>& tracks) {
        auto [status, job] = call("POST", "v1/meeting-jobs",
                                  json{{"client_meeting_id", "0B3C1E7A-1111-4222-8333-444455556666"},
                                       {"attempt_id", "9F1C2D3E-AAAA-4BBB-8CCC-DDDDEEEEFFFF"},
                                       {"mode", "online"},
                                       {"tracks", tracks}});
        EXPECT_EQ(status, 200) << job;
        return job;
    }

    int upload(const std::string& jobID, const std::string& source, const std::string& bytes) {
        auto [status, grant] =
            call("POST", "v1/meeting-jobs/" + jobID + "/tracks/" + source + "/upload-url", json::object());
        EXPECT_EQ(status, 200) << grant;
        EXPECT_EQ(grant["method"], "PUT");
        HttpRequest put = testing::httpRequest("PUT", grant["url"]);
        for (auto& [name, value] : grant["headers"].items()) put.headers.emplace_back(name, value);
        put.body = bytes;
        auto reply = HttpTransport::shared().perform(put);
        return reply.ok() ? reply->status : 0;
    }

    testing::TestGateway gateway;
    std::string token;
};

TEST_F(TestGatewayProtocolTest, AMeetingJobFromCreationToAcknowledgement) {
    std::string microphone(4000, 'm'), system(3000, 's');
    json job = create({declaration("microphone", microphone), declaration("systemAudio", system)});
    std::string id = job["id"];
    EXPECT_EQ(job["state"], "awaitingUpload");
    EXPECT_EQ(job["mode"], "online");
    EXPECT_TRUE(job["result_hash"].is_null());
    EXPECT_TRUE(job["expires_at"].is_number_integer());
    EXPECT_EQ(job["tracks"].size(), 2u);
    // The same meeting and attempt give the same job back.
    EXPECT_EQ(create({declaration("microphone", microphone), declaration("systemAudio", system)})["id"], id);

    // Committing before every track is there is refused; a wrong digest is refused.
    EXPECT_EQ(call("POST", "v1/meeting-jobs/" + id + "/commit", json::object()).first, 409);
    EXPECT_EQ(upload(id, "microphone", std::string(4000, 'x')), 400);
    EXPECT_EQ(upload(id, "microphone", microphone), 200);
    EXPECT_EQ(upload(id, "systemAudio", system), 200);

    auto [committed, afterCommit] = call("POST", "v1/meeting-jobs/" + id + "/commit", json::object());
    EXPECT_EQ(committed, 200);
    EXPECT_EQ(afterCommit["state"], "queued");
    EXPECT_EQ(call("GET", "v1/meeting-jobs/" + id + "/result").first, 409);
    EXPECT_EQ(call("GET", "v1/meeting-jobs/" + id).second["state"], "transcribing");
    json ready = call("GET", "v1/meeting-jobs/" + id).second;
    EXPECT_EQ(ready["state"], "ready");
    EXPECT_EQ(ready["tracks"][0]["actual_audio_seconds"], 2.5);

    auto [status, result] = call("GET", "v1/meeting-jobs/" + id + "/result");
    EXPECT_EQ(status, 200);
    EXPECT_EQ(result["result_hash"], ready["result_hash"]);
    ASSERT_EQ(result["tracks"].size(), 2u);
    EXPECT_EQ(result["tracks"][0]["source"], "microphone");
    const json& sentence = result["tracks"][0]["result"]["transcripts"][0]["sentences"][0];
    EXPECT_EQ(sentence["end_time"], 2500);
    EXPECT_TRUE(sentence["text"].is_string());

    EXPECT_EQ(call("POST", "v1/meeting-jobs/" + id + "/ack", json{{"result_hash", "other"}}).second["ok"], false);
    EXPECT_EQ(call("POST", "v1/meeting-jobs/" + id + "/ack", json{{"result_hash", result["result_hash"]}}).second["ok"],
              true);
    EXPECT_EQ(call("GET", "v1/meeting-jobs/" + id).second["state"], "cleaned");
    EXPECT_EQ(call("GET", "v1/meeting-jobs/" + id + "/result").first, 410);
    EXPECT_EQ(gateway.balanceOf("meeting@example.com"), 10000000 - 10000);

    // Another account does not see the job.
    token = gateway.signIn("other@example.com");
    EXPECT_EQ(call("GET", "v1/meeting-jobs/" + id).first, 404);
}

TEST_F(TestGatewayProtocolTest, AFailedJobCanBeRetried) {
    gateway.post("/test/meeting/config",
                 {{"polls_to_ready", 0}, {"fail_next", {{"error_code", "ASR_BUSY"}, {"retryable", true}}}});
    std::string audio(100, 'a');
    std::string id = create({declaration("microphone", audio)})["id"];
    ASSERT_EQ(upload(id, "microphone", audio), 200);
    json failed = call("POST", "v1/meeting-jobs/" + id + "/commit", json::object()).second;
    EXPECT_EQ(failed["state"], "failed");
    EXPECT_EQ(failed["error_code"], "ASR_BUSY");
    EXPECT_EQ(failed["retryable"], true);
    json retried = call("POST", "v1/meeting-jobs/" + id + "/retry", json::object()).second;
    EXPECT_EQ(retried["state"], "ready");
    EXPECT_EQ(call("POST", "v1/meeting-jobs/" + id + "/retry", json::object()).first, 409);
}

TEST_F(TestGatewayProtocolTest, RecognitionStreamsEventsAndIsMetered) {
    std::string wav = std::string("RIFF\0\0\0\0WAVE", 12) + std::string(32, '\0');
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(wav.data()), wav.size());
    json body = {
        {"model", "mimo-v2.5-asr"},
        {"messages",
         json::array({{{"role", "user"},
                       {"content", json::array({{{"type", "input_audio"},
                                                 {"input_audio",
                                                  {{"data", std::string("data:audio/wav;base64,") + encoded}}}}})}}})},
        {"asr_options", {{"language", "auto"}}},
        {"stream", true}};
    g_free(encoded);
    gateway.post("/test/asr/script", {{"pieces", {"你好", "世界"}}});
    HttpRequest request = testing::httpRequest("POST", gateway.baseURL() + "v1/chat/completions");
    request.headers = {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}};
    request.body = body.dump();
    std::vector<std::string> lines;
    auto head = HttpTransport::shared().performLines(request, {}, nullptr, [&](std::string_view line) {
        if (!line.empty()) lines.emplace_back(line);
        return true;
    });
    ASSERT_TRUE(head.ok());
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->header("Content-Type"), "text/event-stream");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(json::parse(lines[0].substr(5))["choices"][0]["delta"]["content"], "你好");
    EXPECT_EQ(json::parse(lines[1].substr(5))["choices"][0]["delta"]["content"], "世界");
    EXPECT_EQ(lines[2], "data: [DONE]");
    EXPECT_EQ(gateway.balanceOf("meeting@example.com"), 10000000 - 2000);

    gateway.signIn("meeting@example.com", 0);
    auto refused = HttpTransport::shared().perform(request);
    ASSERT_TRUE(refused.ok());
    EXPECT_EQ(refused->status, 402);
}

}  // namespace
}  // namespace sivo
