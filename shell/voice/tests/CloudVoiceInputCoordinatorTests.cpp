#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "cloud/GatewayBatchRecognizer.h"
#include "core/prefs/PreferencesStore.h"
#include "shell/enginehost/LexiconSync.h"
#include "shell/voice/CloudVoiceInputCoordinator.h"
#include "support/VoiceTestKit.h"
#include "testing/doubles/ScriptedSpeechRecognizer.h"
#include "testing/doubles/ScriptedTextTransformer.h"

namespace sivo {
namespace {

using voicetest::Heard;
using Status = MicrophoneAuthorization::Status;

// One second of a 16 kHz tone, delivered at once.
constexpr const char* kOneSecond = "synthetic:sine:rate=16000:format=int16:fast:seconds=1";
// A device that has not yet filled its first buffer when the key comes up again.
constexpr const char* kPacedDevice = "synthetic:silence:rate=48000:channels=2";

class VoiceCoordinatorTest : public voicetest::VoiceTestBase {
protected:
    std::shared_ptr<CloudVoiceInputCoordinator> make(std::string audio = kOneSecond, bool signedIn = true,
                                                     bool modelConfigured = true) {
        CloudVoiceInputCoordinator::Services services;
        services.recognizer = [this, signedIn](VoiceASRModel model) -> std::shared_ptr<BatchSpeechRecognizer> {
            models_.push_back(std::string(model.rawValue()));
            return signedIn ? recognizer_ : nullptr;
        };
        services.transformer = [this, modelConfigured]() -> std::shared_ptr<TextTransformer> {
            return modelConfigured ? transformer_ : nullptr;
        };
        services.audioSource = source(std::move(audio));
        auto voice = CloudVoiceInputCoordinator::create(std::move(services));
        heard_.attach(*voice);
        return voice;
    }

    // begin, the whole second captured, end: the clip is with the recogniser.
    void recordOneSecond(CloudVoiceInputCoordinator& voice) {
        voice.begin();
        ASSERT_TRUE(voice.recording());
        ASSERT_TRUE(waitForBytes(voice, 31000));
        // What the filter still holds never comes out; give the tail a moment.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        voice.end();
        loop_.runUntilIdle();
    }

    std::shared_ptr<ScriptedSpeechRecognizer> recognizer_ = std::make_shared<ScriptedSpeechRecognizer>();
    std::shared_ptr<ScriptedTextTransformer> transformer_ = std::make_shared<ScriptedTextTransformer>();
    std::vector<std::string> models_;
};

TEST_F(VoiceCoordinatorTest, RecordsRecognisesAndPolishes) {
    ASSERT_TRUE(LexiconSync::saveLexicon({LexiconEntry{"Sivo", "", ""}}).ok());
    auto voice = make();
    recognizer_->willReply({{{0.1, "你"}, {0.2, "你好"}}, Result<std::string>(std::string("你好西沃")), 0.3});
    transformer_->willReply(std::string("你好，Sivo。"), 0.5);
    recordOneSecond(*voice);
    EXPECT_FALSE(voice->recording());
    EXPECT_TRUE(voice->transcribing());

    ASSERT_EQ(recognizer_->calls().size(), 1u);
    const auto& wav = recognizer_->calls()[0].wav;
    ASSERT_GT(wav.size(), 44u + 31000);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(wav[24] | (wav[25] << 8), 16000);  // rate
    EXPECT_EQ(wav[22], 1);                       // mono

    loop_.advance(1);
    EXPECT_EQ(heard_.events,
              (std::vector<std::string>{"phase:recording", "phase:transcribing", "draft:你", "draft:你好",
                                        "phase:polishing", "draft:你好西沃", "final:你好西沃|你好，Sivo。"}));
    EXPECT_FALSE(voice->transcribing());
    ASSERT_EQ(transformer_->calls().size(), 1u);
    EXPECT_EQ(transformer_->calls()[0].intent, TransformIntent::polish);
    EXPECT_EQ(transformer_->calls()[0].context.lexicon.at(0).term, "Sivo");
    EXPECT_FALSE(heard_.levels.empty());

    const std::string log = debugLog();
    EXPECT_NE(log.find("voice begin 模型=qwen 账号=true"), std::string::npos) << log;
    EXPECT_NE(log.find("voice end pcm=" + std::to_string(wav.size() - 44) + "B"), std::string::npos) << log;
}

TEST_F(VoiceCoordinatorTest, FinalisingOutcomes) {
    struct Case {
        const char* name;
        bool modelConfigured;
        std::optional<Result<std::string>> reply;
        bool translateKey;
        std::vector<std::string> tail;  // after "phase:transcribing"
    };
    const Error failure{"chatCompletions", 0, "ChatCompletions: HTTP 500"};
    const std::vector<Case> cases{
        {"no language model: the raw text is final, no polishing shown",
         false,
         std::nullopt,
         false,
         {"final:原话|原话"}},
        {"model fails",
         true,
         Result<std::string>(failure),
         false,
         {"phase:polishing", "draft:原话", "final:原话|原话"}},
        {"model returns nothing",
         true,
         Result<std::string>(std::string()),
         false,
         {"phase:polishing", "draft:原话", "final:原话|原话"}},
        {"translate key during recording",
         true,
         Result<std::string>(std::string("Original words.")),
         true,
         {"phase:translating", "draft:原话", "final:原话|Original words."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        heard_ = Heard{};
        recognizer_ = std::make_shared<ScriptedSpeechRecognizer>();
        transformer_ = std::make_shared<ScriptedTextTransformer>();
        auto voice = make(kOneSecond, true, c.modelConfigured);
        recognizer_->willReply(std::string("原话"));
        if (c.reply) transformer_->willReply(*c.reply);
        voice->begin();
        if (c.translateKey) voice->finalIntent = TransformIntent::polishAndTranslate;
        ASSERT_TRUE(waitForBytes(*voice, 2));
        voice->end();
        loop_.runUntilIdle();
        std::vector<std::string> want{"phase:recording", "phase:transcribing"};
        want.insert(want.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(heard_.events, want);
        EXPECT_FALSE(voice->transcribing());
        if (c.translateKey) {
            ASSERT_EQ(transformer_->calls().size(), 1u);
            EXPECT_EQ(transformer_->calls()[0].intent, TransformIntent::polishAndTranslate);
        }
    }
}

TEST_F(VoiceCoordinatorTest, BeginIsRefusedWhileASessionIsLiveAndResetsTheIntent) {
    auto voice = make();
    voice->begin();
    voice->finalIntent = TransformIntent::polishAndTranslate;
    voice->begin();  // recording: nothing
    EXPECT_EQ(models_.size(), 1u);
    EXPECT_EQ(voice->finalIntent, TransformIntent::polishAndTranslate);
    ASSERT_TRUE(waitForBytes(*voice, 2));
    voice->end();
    voice->begin();  // transcribing: nothing
    EXPECT_EQ(models_.size(), 1u);
    ASSERT_TRUE(recognizer_->finish(0, std::string("好")));
    transformer_->willReply(std::string("好。"));
    loop_.runUntilIdle();
    ASSERT_FALSE(voice->transcribing());
    voice->begin();
    EXPECT_EQ(models_.size(), 2u);
    EXPECT_EQ(voice->finalIntent, TransformIntent::polish);
    EXPECT_EQ(heard_.count("phase:recording"), 2u);
}

TEST_F(VoiceCoordinatorTest, QuickSecondPressCapturedNothing) {
    auto voice = make(kPacedDevice);
    voice->begin();
    voice->end();
    loop_.runUntilIdle();
    EXPECT_EQ(heard_.events, (std::vector<std::string>{"phase:recording", "phase:transcribing", "error:未采集到音频"}));
    EXPECT_TRUE(recognizer_->calls().empty());
    EXPECT_NE(debugLog().find("voice end pcm=0B"), std::string::npos);
    // End with no session makes no callback at all.
    voice->end();
    EXPECT_EQ(heard_.events.size(), 3u);
}

TEST_F(VoiceCoordinatorTest, NotSignedInAndTheChosenModel) {
    ASSERT_TRUE(PreferencesStore().set("sivo.voice.asrModel", "mimo").ok());
    auto voice = make(kOneSecond, false);
    voice->begin();
    EXPECT_EQ(heard_.events, std::vector<std::string>{"error:未登录：请在设置台登录 Sivo 账号后再使用语音输入"});
    EXPECT_FALSE(voice->recording());
    EXPECT_NE(debugLog().find("voice begin 模型=mimo 账号=false"), std::string::npos);
    // Anything but "mimo" is qwen.
    ASSERT_TRUE(PreferencesStore().set("sivo.voice.asrModel", "whisper").ok());
    voice->begin();
    EXPECT_EQ(models_, (std::vector<std::string>{"mimo", "qwen"}));
}

TEST_F(VoiceCoordinatorTest, MicrophonePermission) {
    struct Case {
        const char* name;
        Status status;
        std::optional<bool> prompt;  // the user's answer, when asked
        bool cancelFirst;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases{
        {"denied before",
         Status::denied,
         std::nullopt,
         false,
         {"error:麦克风权限被拒：系统设置 → 隐私与安全性 → 麦克风，勾选 Sivo"}},
        {"restricted",
         Status::restricted,
         std::nullopt,
         false,
         {"error:麦克风权限被拒：系统设置 → 隐私与安全性 → 麦克风，勾选 Sivo"}},
        {"prompt refused", Status::notDetermined, false, false, {"error:麦克风权限被拒"}},
        {"prompt granted", Status::notDetermined, true, false, {"phase:recording"}},
        {"granted after cancel", Status::notDetermined, true, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        heard_ = Heard{};
        authority_->setStatus(c.status);
        auto voice = make();
        voice->begin();
        loop_.runUntilIdle();
        EXPECT_EQ(authority_->pendingPrompts(), c.prompt ? 1u : 0u);
        EXPECT_FALSE(voice->recording());
        if (c.cancelFirst) voice->cancel();
        // The platform answers on its own thread.
        if (c.prompt) std::thread([&] { authority_->answer(*c.prompt); }).join();
        loop_.runUntilIdle();
        EXPECT_EQ(heard_.events, c.events);
        EXPECT_EQ(voice->recording(), c.events == std::vector<std::string>{"phase:recording"});
        voice->cancel();
    }
}

TEST_F(VoiceCoordinatorTest, CaptureFailures) {
    struct Case {
        const char* audio;
        std::string error;
    };
    const std::vector<Case> cases{
        {"synthetic:none", "error:没有麦克风：请接入音频输入设备后重试"},
        {"synthetic:sine:rate=0", "error:没有麦克风：请接入音频输入设备后重试"},
        {"wav:/nonexistent/sivo.wav", "error:音频采集启动失败：无法打开音频文件 /nonexistent/sivo.wav："},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.audio);
        heard_ = Heard{};
        auto voice = make(c.audio);
        voice->begin();
        ASSERT_EQ(heard_.events.size(), 1u);
        EXPECT_TRUE(heard_.events[0].starts_with(c.error)) << heard_.events[0];
        EXPECT_FALSE(voice->recording());
        // Nothing to end: no further callback.
        voice->end();
        EXPECT_EQ(heard_.events.size(), 1u);
    }
}

TEST_F(VoiceCoordinatorTest, InputLevel) {
    auto pcm = [](auto sample, std::size_t n) {
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 0; i < n; ++i) {
            const auto s = static_cast<std::int16_t>(sample(i));
            bytes.push_back(static_cast<std::uint8_t>(s & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
        }
        return bytes;
    };
    const double peak = 32768 * std::pow(10, -30.0 / 20) * std::numbers::sqrt2;
    EXPECT_EQ(CloudVoiceInputCoordinator::inputLevel(pcm([](std::size_t) { return 0; }, 1000)), 0.0f);
    EXPECT_NEAR(*CloudVoiceInputCoordinator::inputLevel(
                    pcm([&](std::size_t i) { return std::lround(peak * std::sin(i * 0.2)); }, 16000)),
                0.5, 0.01);
    EXPECT_EQ(
        CloudVoiceInputCoordinator::inputLevel(pcm([](std::size_t i) { return i % 40 < 20 ? 32767 : -32768; }, 800)),
        1.0f);
    EXPECT_EQ(CloudVoiceInputCoordinator::inputLevel(std::vector<std::uint8_t>{7}), std::nullopt);
    EXPECT_EQ(CloudVoiceInputCoordinator::inputLevel(std::vector<std::uint8_t>{}), std::nullopt);
}

// The levels the display gets from a real capture through the converter.
TEST_F(VoiceCoordinatorTest, LevelsOfCapturedSignals) {
    struct Case {
        const char* audio;
        float level;
        float tolerance;
    };
    const std::vector<Case> cases{
        {"synthetic:silence:rate=48000:channels=2:fast:seconds=1", 0, 0},
        {"synthetic:sine:rms=-30:freq=440:rate=48000:channels=2:fast:seconds=1", 0.5f, 0.01f},
        {"synthetic:square:amp=1:freq=100:rate=16000:format=int16:fast:seconds=1", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.audio);
        heard_ = Heard{};
        auto voice = make(c.audio);
        voice->begin();
        ASSERT_TRUE(waitForBytes(*voice, 31000));
        ASSERT_TRUE(runUntil([&] { return !heard_.levels.empty(); }));
        voice->cancel();
        // The first buffer holds the converter's ramp-in; the last level is steady.
        EXPECT_NEAR(heard_.levels.back(), c.level, c.tolerance);
    }
}

TEST_F(VoiceCoordinatorTest, CancelDuringRecognitionSilencesTheTaskAndBlocksBeginUntilItEnds) {
    auto voice = make();
    recordOneSecond(*voice);
    ASSERT_TRUE(recognizer_->isWaiting(0));
    voice->cancel();
    EXPECT_TRUE(voice->transcribing());
    voice->begin();
    EXPECT_EQ(models_.size(), 1u);  // refused
    // The recogniser winds down (its answer comes late): nothing reaches the callbacks.
    ASSERT_TRUE(recognizer_->finish(0, std::string("迟到的结果")));
    loop_.runUntilIdle();
    EXPECT_FALSE(voice->transcribing());
    EXPECT_EQ(heard_.events, (std::vector<std::string>{"phase:recording", "phase:transcribing"}));
    EXPECT_TRUE(transformer_->calls().empty());
    voice->begin();
    EXPECT_TRUE(voice->recording());
}

TEST_F(VoiceCoordinatorTest, CancelDuringFinalisingDeliversNothing) {
    auto voice = make();
    recognizer_->willReply(std::string("原话"));
    recordOneSecond(*voice);
    ASSERT_EQ(transformer_->calls().size(), 1u);
    voice->cancel();
    ASSERT_TRUE(transformer_->reply(0, std::string("润色")));
    loop_.runUntilIdle();
    EXPECT_FALSE(voice->transcribing());
    EXPECT_FALSE(heard_.has("final:原话|润色"));
    EXPECT_EQ(heard_.events.back(), "draft:原话");
}

TEST(PCMCaptureBuffer, MarksNoticesAndTheByteLimit) {
    auto monitor = CaptureCapacityMonitor::make(AudioFormat::pcm16kMono, 20, 1);
    ASSERT_TRUE(monitor.ok());
    EXPECT_EQ(monitor->approachingByteCount(), 7'192'276);  // 224.758625 s
    EXPECT_EQ(monitor->ceilingByteCount(), 7'832'276);      // 244.758625 s
    using Signal = CaptureCapacityMonitor::Signal;

    PCMCaptureBuffer stepwise(*monitor);
    std::vector<std::uint8_t> second(32000, 0);
    std::vector<Signal> signals;
    for (int s = 0; s < 250; ++s) signals.push_back(stepwise.append(second));
    EXPECT_EQ(std::count(signals.begin(), signals.end(), Signal::approachingLimit), 1);
    EXPECT_EQ(std::count(signals.begin(), signals.end(), Signal::reachedLimit), 1);
    EXPECT_EQ(signals[224], Signal::approachingLimit);  // at 225 s
    EXPECT_EQ(signals[244], Signal::reachedLimit);      // at 245 s
    // Never more than one upload's worth: the crossing chunk is cut, later ones dropped.
    EXPECT_EQ(stepwise.byteCount(), 7'864'276u);
    EXPECT_EQ(stepwise.take().size(), 7'864'276u);
    EXPECT_EQ(stepwise.byteCount(), 0u);

    // One chunk from below the warning mark past the ceiling: only the limit.
    PCMCaptureBuffer jump(*monitor);
    EXPECT_EQ(jump.append(std::vector<std::uint8_t>(7'000'000)), Signal::ok);
    EXPECT_EQ(jump.append(std::vector<std::uint8_t>(900'000)), Signal::reachedLimit);
    EXPECT_EQ(jump.append(std::vector<std::uint8_t>(2)), Signal::ok);
    EXPECT_EQ(jump.byteCount(), 7'864'276u);
}

// The main loop is held up while the capture goes on far past the ceiling: the
// clip stays within the upload limit, and once the loop runs again the warning
// and the limit notice come once each and the dictation ends.
TEST_F(VoiceCoordinatorTest, StalledLoopKeepsTheClipWithinTheUploadLimit) {
    auto voice = make("synthetic:silence:rate=16000:format=int16:fast:seconds=300");
    recognizer_->willReply(std::string("很长的一段话"));
    voice->begin();
    ASSERT_TRUE(voice->recording());
    ASSERT_TRUE(waitForBytes(*voice, 7'864'276, 30));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(voice->capturedByteCount(), 7'864'276u);

    loop_.runUntilIdle();
    EXPECT_EQ(heard_.count("notice:接近语音时长上限，请尽快收尾"), 1u);
    EXPECT_EQ(heard_.count("notice:已达语音时长上限，自动收束录音"), 1u);
    EXPECT_EQ(heard_.count("phase:transcribing"), 1u);
    EXPECT_FALSE(voice->recording());
    ASSERT_EQ(recognizer_->calls().size(), 1u);
    const auto& wav = recognizer_->calls()[0].wav;
    EXPECT_EQ(wav.size(), 7'864'320u);
    // The recogniser's own check lets it through.
    EXPECT_TRUE(GatewayBatchRecognizer::requestBody(VoiceASRModel::qwen, wav).ok());
    // The notices came in order, before the end.
    const auto at = [&](const std::string& e) { return std::find(heard_.events.begin(), heard_.events.end(), e); };
    EXPECT_LT(at("notice:接近语音时长上限，请尽快收尾"), at("notice:已达语音时长上限，自动收束录音"));
    EXPECT_LT(at("notice:已达语音时长上限，自动收束录音"), at("phase:transcribing"));
}

}  // namespace
}  // namespace sivo
