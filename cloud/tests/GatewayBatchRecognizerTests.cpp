#include <glib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cloud/AccountTokenStore.h"
#include "cloud/GatewayBatchRecognizer.h"
#include "cloud/GatewayError.h"
#include "core/transform/AudioUploadBudget.h"
#include "core/transform/WAVEncoder.h"
#include "platform/net/HttpTransport.h"
#include "testing/gateway/TestGateway.h"

namespace sivo {
namespace {

using nlohmann::json;

std::vector<std::uint8_t> wavOf(std::size_t pcmBytes, std::uint32_t seed = 7) {
    std::vector<std::uint8_t> pcm(pcmBytes);
    for (auto& byte : pcm) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(seed >> 24);
    }
    return WAVEncoder::encode(pcm, AudioFormat::pcm16kMono).value();
}

std::string eventLine(const std::string& piece) {
    return "data: " + json{{"choices", json::array({{{"delta", {{"content", piece}}}}})}}.dump() + "\n\n";
}

// One recognition on a main loop of its own: what reached the caller, in order.
struct Run {
    std::optional<Result<std::string>> result;
    std::vector<std::string> partials;
    bool partialsOnMainThread = true;
    bool partialAfterCompletion = false;
};

Run recognise(BatchSpeechRecognizer& recognizer, std::vector<std::uint8_t> wav, double seconds = 20,
              const std::function<void(CancellationSource&, const std::string&)>& onEachPartial = {}) {
    ManualMainLoop loop;
    ScopedMainLoop scope(loop);
    CancellationSource cancel;
    Run run;
    auto mainThread = std::this_thread::get_id();
    recognizer.transcribe(
        std::move(wav), cancel.token(),
        [&](const std::string& partial) {
            run.partials.push_back(partial);
            run.partialsOnMainThread = run.partialsOnMainThread && std::this_thread::get_id() == mainThread;
            run.partialAfterCompletion = run.partialAfterCompletion || run.result.has_value();
            if (onEachPartial) onEachPartial(cancel, partial);
        },
        [&](Result<std::string> result) { run.result.emplace(std::move(result)); });
    if (!loop.runUntil([&] { return run.result.has_value(); }, seconds)) ADD_FAILURE() << "no completion in time";
    // Nothing may arrive after the completion.
    loop.runUntilIdle();
    return run;
}

std::string errorMessage(const std::optional<Result<std::string>>& result) {
    if (!result) return "(no completion)";
    if (result->ok()) return "(success: " + result->value() + ")";
    return result->error().message;
}

class GatewayBatchRecognizerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gateway.running());
        gateway.useAsGateway();
        token = gateway.signIn("voice@example.com");
        ASSERT_TRUE(AccountTokenStore::write(token));
        gateway.clearRequests();
    }
    void script(const json& body) const { gateway.post("/test/asr/script", body); }
    GatewayBatchRecognizer recognizer(VoiceASRModel model = VoiceASRModel::qwen) const { return {token, model}; }
    std::vector<json> recognitionRequests() const {
        std::vector<json> found;
        for (const auto& request : gateway.requests())
            if (request["path"] == "/v1/chat/completions") found.push_back(request);
        return found;
    }

    testing::TemporaryHome home;
    testing::TestGateway gateway;
    std::string token;
};

TEST(VoiceASRModel, CasesTitlesAndRawValues) {
    ASSERT_EQ(VoiceASRModel::allCases().size(), 2u);
    EXPECT_EQ(VoiceASRModel::allCases()[0], VoiceASRModel::qwen);
    EXPECT_EQ(VoiceASRModel::allCases()[1], VoiceASRModel::mimo);
    EXPECT_EQ(VoiceASRModel(VoiceASRModel::qwen).title(), "千问百炼");
    EXPECT_EQ(VoiceASRModel(VoiceASRModel::mimo).title(), "小米 MiMo");
    EXPECT_EQ(VoiceASRModel(VoiceASRModel::qwen).rawValue(), "qwen");
    EXPECT_EQ(VoiceASRModel(VoiceASRModel::mimo).rawValue(), "mimo");
    EXPECT_EQ(VoiceASRModel::fromRawValue("qwen"), VoiceASRModel::qwen);
    EXPECT_EQ(VoiceASRModel::fromRawValue("mimo"), VoiceASRModel::mimo);
    for (const char* other : {"Qwen", "MIMO", "", "qwen ", "mimo-v2.5-asr"})
        EXPECT_FALSE(VoiceASRModel::fromRawValue(other)) << other;
}

TEST(VoiceASRModel, RecognizerFromAccountNeedsAStoredToken) {
    testing::TemporaryHome home;
    for (auto model : VoiceASRModel::allCases()) EXPECT_EQ(model.recognizerFromAccount(), nullptr);
    ASSERT_TRUE(AccountTokenStore::write("  tok-1\n"));
    for (auto model : VoiceASRModel::allCases()) {
        auto recognizer = std::dynamic_pointer_cast<GatewayBatchRecognizer>(model.recognizerFromAccount());
        ASSERT_NE(recognizer, nullptr);
        EXPECT_EQ(recognizer->token(), "tok-1");
        EXPECT_EQ(recognizer->model(), model);
    }
}

// What goes on the wire for each model, and the clip coming back out of it whole.
TEST_F(GatewayBatchRecognizerTest, RequestCarriesTheClipAsADataURLPerModel) {
    struct Case {
        VoiceASRModel model;
        const char* identifier;
        json options;
    };
    const Case cases[] = {
        {VoiceASRModel::qwen, "qwen3-asr-flash", {{"enable_itn", false}}},
        {VoiceASRModel::mimo, "mimo-v2.5-asr", {{"language", "auto"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        gateway.clearRequests();
        auto wav = wavOf(32001);  // an odd length, so the base64 text ends in padding
        auto subject = recognizer(c.model);
        auto run = recognise(subject, wav);
        ASSERT_TRUE(run.result && run.result->ok()) << errorMessage(run.result);
        EXPECT_EQ(run.result->value(), "这是一段测试语音。");

        auto requests = recognitionRequests();
        ASSERT_EQ(requests.size(), 1u);
        const json& request = requests[0];
        EXPECT_EQ(request["method"], "POST");
        EXPECT_EQ(request["headers"]["Authorization"], "Bearer " + token);
        EXPECT_EQ(request["headers"]["Content-Type"], "application/json");
        json body = json::parse(request["body"].get<std::string>());
        std::string data = body["messages"][0]["content"][0]["input_audio"]["data"];
        const std::string prefix = "data:audio/wav;base64,";
        ASSERT_TRUE(data.starts_with(prefix));
        std::string encoded = data.substr(prefix.size());
        EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos);
        gsize length = 0;
        guchar* decoded = g_base64_decode(encoded.c_str(), &length);
        EXPECT_EQ(std::vector<std::uint8_t>(decoded, decoded + length), wav);
        g_free(decoded);

        body["messages"][0]["content"][0]["input_audio"]["data"] = "…";
        EXPECT_EQ(body,
                  (json{{"model", c.identifier},
                        {"messages", json::array({{{"role", "user"},
                                                   {"content", json::array({{{"type", "input_audio"},
                                                                             {"input_audio", {{"data", "…"}}}}})}}})},
                        {"asr_options", c.options},
                        {"stream", true}}));
    }
}

// The gateway streams the pieces slowly and keeps the reply open long after the
// end event: the partials still arrive one by one on the main loop, and the call
// ends at the end event rather than at the close.
TEST_F(GatewayBatchRecognizerTest, PartialsArriveInOrderOnTheMainLoopAndTheEndEventEndsTheCall) {
    script({{"pieces", {"今天", "我们", "开会。"}}, {"line_delay_ms", 60}, {"hold_open_ms", 120000}});
    auto subject = recognizer();
    auto run = recognise(subject, wavOf(3200), 20);
    ASSERT_TRUE(run.result && run.result->ok()) << errorMessage(run.result);
    EXPECT_EQ(run.result->value(), "今天我们开会。");
    EXPECT_EQ(run.partials, (std::vector<std::string>{"今天", "今天我们", "今天我们开会。"}));
    EXPECT_TRUE(run.partialsOnMainThread);
    EXPECT_FALSE(run.partialAfterCompletion);
}

// Lines as the gateway may send them: comments, event names, empty and broken
// events, no space after the colon, CR LF line ends, pieces with spaces.
TEST_F(GatewayBatchRecognizerTest, ReadsOnlyTheTextOfDataEvents) {
    script({{"raw_chunks",
             {": keep-alive\n", "event: delta\nid: 1\n",
              eventLine(" 你好").substr(0, eventLine(" 你好").size() - 2) + "\r\n", eventLine(""), "data: not json\n",
              "data: {\"choices\":[]}\n", "data: {\"choices\":[{\"delta\":{\"content\":5}}]}\n",
              "data: {\"choices\":[{\"delta\":{}}]}\n", "\tdata: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\n",
              "data:\t{\"choices\":[{\"delta\":{\"content\":\"，世界 \"}}]}  \r\n\r\n", "data:[DONE]\n",
              eventLine("after the end")}},
            {"hold_open_ms", 120000}});
    auto subject = recognizer();
    auto run = recognise(subject, wavOf(320));
    ASSERT_TRUE(run.result && run.result->ok()) << errorMessage(run.result);
    EXPECT_EQ(run.partials, (std::vector<std::string>{" 你好", " 你好，世界 "}));
    EXPECT_EQ(run.result->value(), "你好，世界");
}

TEST_F(GatewayBatchRecognizerTest, AStreamWithoutTheEndEventReturnsWhatWasGathered) {
    script({{"pieces", {"只有", "两段"}}, {"done", false}});
    auto subject = recognizer();
    auto run = recognise(subject, wavOf(320));
    ASSERT_TRUE(run.result && run.result->ok()) << errorMessage(run.result);
    EXPECT_EQ(run.result->value(), "只有两段");

    // An empty stream is an empty transcript; the caller decides what that means.
    script({{"pieces", json::array()}, {"done", true}});
    run = recognise(subject, wavOf(320));
    ASSERT_TRUE(run.result && run.result->ok()) << errorMessage(run.result);
    EXPECT_EQ(run.result->value(), "");
    EXPECT_TRUE(run.partials.empty());
}

TEST_F(GatewayBatchRecognizerTest, AStreamThatBreaksOffFailsAfterItsPartials) {
    script({{"pieces", {"一", "二", "三"}}, {"cut_after", 2}});
    auto subject = recognizer();
    auto run = recognise(subject, wavOf(320));
    ASSERT_TRUE(run.result);
    ASSERT_FALSE(run.result->ok());
    EXPECT_EQ(run.result->error().domain, kHttpErrorDomain) << run.result->error().message;
    EXPECT_EQ(run.partials, (std::vector<std::string>{"一", "一二"}));
}

// A transcript grows only so far: a reply that would take it past its cap fails
// as a reply too large, after the partials below the cap.
TEST_F(GatewayBatchRecognizerTest, ATranscriptPastItsCapFailsAsTooLarge) {
    const std::string piece(GatewayBatchRecognizer::transcriptByteLimit / 2 + 8, 'x');
    script({{"pieces", {piece, piece, "y"}}, {"done", true}});
    auto subject = recognizer();
    auto run = recognise(subject, wavOf(320));
    ASSERT_TRUE(run.result);
    ASSERT_FALSE(run.result->ok());
    EXPECT_EQ(run.result->error().domain, kHttpErrorDomain) << run.result->error().message;
    EXPECT_EQ(run.result->error().code, static_cast<int>(HttpErrorCode::responseTooLarge));
    ASSERT_EQ(run.partials.size(), 1u);
    EXPECT_EQ(run.partials.back(), piece);

    // The same pieces shorter are a transcript.
    script({{"pieces", {"x", "y", "z"}}, {"done", true}});
    run = recognise(subject, wavOf(320));
    ASSERT_TRUE(run.result && run.result->ok()) << errorMessage(run.result);
    EXPECT_EQ(run.result->value(), "xyz");
}

TEST_F(GatewayBatchRecognizerTest, CancellingEndsTheCallAndItsPartials) {
    script({{"pieces", {"一", "二", "三"}}, {"line_delay_ms", 300}, {"done", false}, {"hold_open_ms", 120000}});
    auto subject = recognizer();
    auto run =
        recognise(subject, wavOf(320), 20, [](CancellationSource& cancel, const std::string&) { cancel.cancel(); });
    ASSERT_TRUE(run.result);
    ASSERT_FALSE(run.result->ok());
    EXPECT_TRUE(isCancelledError(run.result->error()));
    EXPECT_EQ(run.partials, (std::vector<std::string>{"一"}));
}

// The limit is held on both sides: the client refuses a clip whose base64 text
// is over 10 MiB without sending it; the gateway takes one exactly at the limit
// and refuses one over it.
TEST_F(GatewayBatchRecognizerTest, TheBase64LimitHoldsOnBothSides) {
    auto atLimit = wavOf(static_cast<std::size_t>(AudioUploadBudget::pcmByteLimit));
    ASSERT_EQ(static_cast<std::int64_t>(atLimit.size()), AudioUploadBudget::wavByteLimit);
    auto subject = recognizer();
    auto run = recognise(subject, atLimit, 60);
    ASSERT_TRUE(run.result && run.result->ok()) << errorMessage(run.result);
    auto requests = recognitionRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_GT(requests[0]["body_size"].get<std::size_t>(), GatewayBatchRecognizer::base64ByteLimit);

    gateway.clearRequests();
    auto overLimit = wavOf(static_cast<std::size_t>(AudioUploadBudget::pcmByteLimit) + 3);
    run = recognise(subject, overLimit);
    ASSERT_TRUE(run.result && !run.result->ok());
    EXPECT_EQ(VoiceASRError::from(run.result->error()), VoiceASRError{"音频过长（Base64 超 10MB 上限）"});
    EXPECT_EQ(run.result->error().message, "VoiceASR: 音频过长（Base64 超 10MB 上限）");
    EXPECT_TRUE(recognitionRequests().empty());

    // The same clip sent past the client's own check: the gateway refuses it.
    HttpRequest request = subject.request(atLimit).value();
    json body = json::parse(*request.body);
    body["messages"][0]["content"][0]["input_audio"]["data"] =
        body["messages"][0]["content"][0]["input_audio"]["data"].get<std::string>() + "AAAA";
    request.body = body.dump();
    auto refused = GatewayBatchRecognizer::stream(request, {});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "VoiceASR: HTTP 413: {\"error\":\"音频过大\"}");
}

TEST_F(GatewayBatchRecognizerTest, SignInAndBalanceStatusesAreGatewayErrors) {
    // A bad token and an empty balance, answered by the gateway itself.
    GatewayBatchRecognizer stranger("not-a-token", VoiceASRModel::mimo);
    auto run = recognise(stranger, wavOf(320));
    ASSERT_TRUE(run.result && !run.result->ok());
    EXPECT_EQ(GatewayError::from(run.result->error()), GatewayError::map(401));

    gateway.signIn("voice@example.com", 0);
    auto subject = recognizer();
    run = recognise(subject, wavOf(320));
    ASSERT_TRUE(run.result && !run.result->ok());
    EXPECT_EQ(GatewayError::from(run.result->error()), GatewayError::map(402));

    // Their bodies are not read: these replies never finish theirs.
    for (int status : {401, 402}) {
        SCOPED_TRACE(status);
        gateway.addFault({{"path", "/v1/chat/completions"},
                          {"action", "stall_body"},
                          {"status", status},
                          {"body", "{\"error\":\"x\"}\n"},
                          {"delay_ms", 120000}});
        run = recognise(subject, wavOf(320));
        ASSERT_TRUE(run.result && !run.result->ok());
        EXPECT_EQ(GatewayError::from(run.result->error()), GatewayError::map(status));
    }
}

TEST_F(GatewayBatchRecognizerTest, OtherStatusesQuoteTheStartOfTheBody) {
    std::string longLine(2000, 'x');
    std::string tenLines;
    std::string nineLines;  // 540 bytes: the ninth line crosses 501
    for (int i = 0; i < 10; ++i) {
        std::string line(60, static_cast<char>('a' + i));
        tenLines += line + "\n";
        if (i < 9) nineLines += line;
    }
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::string action;
        std::string expected;
    };
    const Case cases[] = {
        {"one long line", 503, longLine, "respond", "HTTP 503: " + longLine},
        // Gathering stops at the line that crosses 501 bytes, without waiting for the rest.
        {"ten short lines", 500, tenLines, "stall_body", "HTTP 500: " + nineLines},
        {"empty body", 500, "", "respond", "HTTP 500: "},
        {"a 2xx that is not 200", 201, eventLine("no"), "respond",
         "HTTP 201: " + eventLine("no").substr(0, eventLine("no").size() - 2)},
        {"a redirect, not followed", 302, "", "respond", "HTTP 302: "},
    };
    auto subject = recognizer();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json fault = {{"path", "/v1/chat/completions"},
                      {"action", c.action},
                      {"status", c.status},
                      {"body", c.body},
                      {"content_type", "text/plain"}};
        if (c.action == "stall_body") fault["delay_ms"] = 120000;
        if (c.status == 302) fault["headers"] = {{"Location", gateway.baseURL() + "v1/chat/completions"}};
        gateway.addFault(fault);
        auto run = recognise(subject, wavOf(320));
        ASSERT_TRUE(run.result && !run.result->ok());
        auto error = VoiceASRError::from(run.result->error());
        ASSERT_TRUE(error) << run.result->error().message;
        EXPECT_EQ(error->message, c.expected);
    }
    EXPECT_EQ(recognitionRequests().size(), std::size(cases));
}

// Bytes that are not an HTTP reply, even ones that look like events, are a
// failure and never an (empty or made-up) transcript.
TEST_F(GatewayBatchRecognizerTest, AReplyThatIsNotHTTPIsAnError) {
    gateway.addFault({{"path", "/v1/chat/completions"},
                      {"action", "garbage"},
                      {"body", eventLine("不是网关") + "data: [DONE]\n\n"}});
    auto subject = recognizer();
    auto run = recognise(subject, wavOf(320));
    ASSERT_TRUE(run.result && !run.result->ok());
    EXPECT_EQ(VoiceASRError::from(run.result->error()), VoiceASRError{"非 HTTP 响应"});
    EXPECT_TRUE(run.partials.empty());
}

}  // namespace
}  // namespace sivo
