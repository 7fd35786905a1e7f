#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "cloud/AccountTokenStore.h"
#include "cloud/GatewayBatchRecognizer.h"
#include "core/transform/WAVEncoder.h"
#include "shell/voice/CloudVoiceInputCoordinator.h"
#include "support/VoiceTestKit.h"
#include "testing/doubles/ScriptedSpeechRecognizer.h"

namespace sivo {
namespace {

using voicetest::Heard;

constexpr const char* kOneSecond = "synthetic:sine:rms=-20:rate=48000:channels=2:fast:seconds=1";
constexpr const char* kEmail = "voice@example.com";

// The coordinator as the program makes it, on a test gateway, with a generated
// microphone signal.
class VoiceOnTheGateway : public voicetest::VoiceTestBase {
protected:
    void SetUp() override {
        ASSERT_TRUE(gateway_.running());
        gateway_.useAsGateway();
    }

    std::shared_ptr<CloudVoiceInputCoordinator> make(
        CloudVoiceInputCoordinator::Services services = CloudVoiceInputCoordinator::Services::gateway()) {
        services.audioSource = source(kOneSecond);
        auto voice = CloudVoiceInputCoordinator::create(std::move(services));
        heard_.attach(*voice);
        return voice;
    }

    void signIn(std::optional<std::int64_t> balance = std::nullopt) {
        ASSERT_TRUE(AccountTokenStore::write(gateway_.signIn(kEmail, balance)));
    }

    // One dictation of the whole second, up to the end of its task.
    void dictate(CloudVoiceInputCoordinator& voice) {
        voice.begin();
        ASSERT_TRUE(voice.recording());
        ASSERT_TRUE(waitForBytes(voice, 31000));
        voice.end();
        ASSERT_TRUE(runUntil([&] { return !voice.transcribing(); }, 20));
    }

    testing::TestGateway gateway_;
};

TEST_F(VoiceOnTheGateway, PartialsDraftPolishAndFinal) {
    signIn();
    gateway_.queueChatReplies({"这是一段测试语音！"});
    auto voice = make();
    dictate(*voice);
    EXPECT_EQ(heard_.events,
              (std::vector<std::string>{"phase:recording", "phase:transcribing", "draft:这是", "draft:这是一段",
                                        "draft:这是一段测试语音。", "phase:polishing", "draft:这是一段测试语音。",
                                        "final:这是一段测试语音。|这是一段测试语音！"}));
    const auto requests = gateway_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0]["body"].get<std::string>().find("\"qwen3-asr-flash\""), std::string::npos);
    EXPECT_NE(requests[0]["body"].get<std::string>().find("data:audio/wav;base64,"), std::string::npos);
    const std::string log = debugLog();
    EXPECT_NE(log.find("voice begin 模型=qwen 账号=true"), std::string::npos) << log;
    EXPECT_NE(log.find("voice end pcm="), std::string::npos) << log;

    // The translate key during the recording: the pass translates.
    heard_ = Heard{};
    gateway_.queueChatReplies({"This is a test recording."});
    voice->begin();
    voice->finalIntent = TransformIntent::polishAndTranslate;
    ASSERT_TRUE(waitForBytes(*voice, 31000));
    voice->end();
    ASSERT_TRUE(runUntil([&] { return !voice->transcribing(); }, 20));
    EXPECT_TRUE(heard_.has("phase:translating"));
    EXPECT_FALSE(heard_.has("phase:polishing"));
    EXPECT_EQ(heard_.events.back(), "final:这是一段测试语音。|This is a test recording.");
}

// The gateway answers with what it received: the recorded clip arrives whole, at
// 16 kHz mono, as many bytes as the capture took.
TEST_F(VoiceOnTheGateway, TheGatewayHearsTheRecordedClip) {
    signIn();
    gateway_.post("/test/asr/script", {{"describe_audio", true}});
    auto voice = make();
    dictate(*voice);
    const std::string log = debugLog();
    const auto at = log.find("voice end pcm=");
    ASSERT_NE(at, std::string::npos);
    const std::string bytes = log.substr(at + 14, log.find('B', at) - at - 14);
    const double seconds = std::stod(bytes) / 32000;
    char heard[96];
    std::snprintf(heard, sizeof heard, "收到音频：16000 Hz，1 声道，%.2f 秒（%s 字节）", seconds, bytes.c_str());
    EXPECT_NEAR(seconds, 1.0, 0.01);
    EXPECT_EQ(heard_.events.back(), "final:" + std::string(heard) + "|" + heard);
    EXPECT_TRUE(heard_.has("draft:收到音频：16000 Hz，"));
}

TEST_F(VoiceOnTheGateway, TheDescriptionFollowsTheClipsFormat) {
    gateway_.post("/test/asr/script", {{"describe_audio", true}});
    const std::vector<std::uint8_t> pcm(88200, 0);
    auto wav = WAVEncoder::encode(pcm, AudioFormat{44100, 2});
    ASSERT_TRUE(wav.ok());
    GatewayBatchRecognizer recognizer(gateway_.signIn(kEmail), VoiceASRModel::mimo);
    auto text = recognizer.transcribeBlocking(*wav, {});
    ASSERT_TRUE(text.ok()) << text.error().message;
    EXPECT_EQ(*text, "收到音频：44100 Hz，2 声道，0.50 秒（88200 字节）");
}

TEST_F(VoiceOnTheGateway, RecognitionRefusals) {
    struct Case {
        const char* name;
        std::optional<std::string> token;  // stored instead of a real one
        std::optional<std::int64_t> balance;
        std::string error;
    };
    const std::vector<Case> cases{
        {"a token the gateway does not know", std::string("not-a-token"), std::nullopt,
         "error:账号登录已失效，请在设置台重新登录"},
        {"no balance", std::nullopt, 0, "error:额度不足，请在设置台充值"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        heard_ = Heard{};
        if (c.token) {
            ASSERT_TRUE(AccountTokenStore::write(*c.token));
        } else {
            signIn(c.balance);
        }
        auto voice = make();
        dictate(*voice);
        EXPECT_EQ(heard_.events, (std::vector<std::string>{"phase:recording", "phase:transcribing", c.error}));
    }
}

TEST_F(VoiceOnTheGateway, ModelFailureOrEmptyReplyCommitsTheRawText) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> balance;
        std::vector<std::string> replies;
    };
    // Recognition costs 2000 micro-yuan: with exactly that the model call gets 402.
    const std::vector<Case> cases{{"the model call fails", 2000, {}}, {"the model says nothing", 10'000'000, {""}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        heard_ = Heard{};
        signIn(c.balance);
        if (!c.replies.empty()) gateway_.queueChatReplies(c.replies);
        auto voice = make();
        dictate(*voice);
        ASSERT_FALSE(heard_.events.empty());
        EXPECT_EQ(heard_.events.back(), "final:这是一段测试语音。|这是一段测试语音。");
    }
}

// A request that hangs is given up as soon as the dictation is cancelled: the task
// winds down at once, not when the transfer would time out, and the voice key
// works again.
TEST_F(VoiceOnTheGateway, CancelEndsAStalledRequestAtOnce) {
    for (const bool stallTheModel : {false, true}) {
        SCOPED_TRACE(stallTheModel ? "model request" : "recognition");
        heard_ = Heard{};
        signIn();
        gateway_.addFault({{"path", "/v1/chat/completions"}, {"action", "stall"}});
        CloudVoiceInputCoordinator::Services services = CloudVoiceInputCoordinator::Services::gateway();
        auto recognizer = std::make_shared<ScriptedSpeechRecognizer>();
        if (stallTheModel) {
            recognizer->willReply(std::string("原话"));
            services.recognizer = [recognizer](VoiceASRModel) { return recognizer; };
        }
        auto voice = make(services);
        voice->begin();
        ASSERT_TRUE(waitForBytes(*voice, 31000));
        voice->end();
        // The request is on the wire and hangs.
        ASSERT_TRUE(pollUntil([&] { return gateway_.requests().size() == 1; }));
        if (stallTheModel) {
            EXPECT_TRUE(heard_.has("phase:polishing"));
        }
        voice->begin();
        ASSERT_TRUE(voice->transcribing());

        const auto cancelled = std::chrono::steady_clock::now();
        voice->cancel();
        // The transfer's own time-out is a minute; the cancel ends it long before.
        ASSERT_TRUE(runUntil([&] { return !voice->transcribing(); }, 5));
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - cancelled).count();
        RecordProperty(stallTheModel ? "model_cancel_ms" : "recognition_cancel_ms", std::to_string(ms));
        std::printf("stalled %s request wound down %.1f ms after cancel\n", stallTheModel ? "model" : "recognition",
                    ms);
        EXPECT_FALSE(heard_.has("final:原话|原话"));
        EXPECT_EQ(std::count_if(heard_.events.begin(), heard_.events.end(),
                                [](const std::string& e) { return e.starts_with("error:"); }),
                  0);
        voice->begin();
        EXPECT_TRUE(voice->recording());
        voice->cancel();
        gateway_.remove("/test/faults");
        gateway_.clearRequests();
    }
}

}  // namespace
}  // namespace sivo
