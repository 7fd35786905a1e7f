// The computer's audio: the capture over a scripted hardware layer, and over
// PulseAudio with a private daemon.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

#include "platform/audio/HostTime.h"
#include "platform/audio/PulseAudioHardware.h"
#include "platform/audio/SystemAudioCapture.h"
#include "testing/audio/FakeAudioHardware.h"
#include "testing/audio/PulseAudioTestDaemon.h"

namespace sivo {
namespace {

using namespace audio_hardware;
using testing::FakeAudioHardware;
using testing::PulseAudioTestDaemon;
using Calls = std::vector<std::string>;

const Calls kStartCalls = {"createProcessTap",           "getPropertyDataSize tuid", "getPropertyData tuid",
                           "createAggregateDevice",      "getPropertyDataSize tfmt", "getPropertyData tfmt",
                           "createIOProcIDWithBlock 22", "deviceStart 22 33"};
const Calls kTearDownCalls = {"deviceStop 22 33", "destroyIOProcID 22 33", "destroyAggregateDevice 22",
                              "destroyProcessTap 11"};

Calls concat(Calls a, const Calls& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Collects what the capture hands on (on its I/O queue).
struct Chunks {
    std::mutex lock;
    std::vector<TimedPCMChunk> received;
    SystemAudioCapture::ChunkHandler handler() {
        return [this](TimedPCMChunk chunk) {
            std::lock_guard<std::mutex> guard(lock);
            received.push_back(std::move(chunk));
        };
    }
    std::vector<TimedPCMChunk> take() {
        std::lock_guard<std::mutex> guard(lock);
        return std::move(received);
    }
};

TEST(SystemAudioCapture, StartsATapInAPrivateAggregateDeviceAndTearsItDownInOrder) {
    auto hardware = std::make_shared<FakeAudioHardware>();
    SystemAudioCapture capture(hardware);
    Chunks chunks;
    ASSERT_TRUE(capture.startMeeting(chunks.handler()));
    EXPECT_TRUE(capture.isRunning());
    EXPECT_EQ(hardware->calls(), kStartCalls);

    const TapDescription tap = hardware->lastTap();
    EXPECT_EQ(tap.name, "Sivo 会议纪要");
    EXPECT_TRUE(tap.mono && tap.global && tap.isPrivate);
    EXPECT_TRUE(tap.excludedProcesses.empty());
    EXPECT_EQ(tap.muteBehavior, TapDescription::MuteBehavior::unmuted);
    const AggregateDeviceDescription aggregate = hardware->lastAggregate();
    EXPECT_EQ(aggregate.name, "Sivo 会议纪要聚合设备");
    EXPECT_TRUE(aggregate.isPrivate && aggregate.tapAutoStart);
    EXPECT_EQ(aggregate.tapUIDs, Calls{"fake-tap-uid"});
    ASSERT_NE(hardware->ioQueue(), nullptr);
    EXPECT_EQ(hardware->ioQueue()->label(), "sivo.meeting.system-tap");

    // Starting again while running does nothing.
    ASSERT_TRUE(capture.startMeeting(chunks.handler()));
    EXPECT_EQ(hardware->calls(), kStartCalls);

    capture.tearDown();
    EXPECT_EQ(hardware->calls(), concat(kStartCalls, kTearDownCalls));
    EXPECT_TRUE(capture.isRunning());  // the caller marks it
    capture.markNotRunning();
    EXPECT_EQ(capture.tapID(), 0u);
    EXPECT_EQ(capture.aggregateID(), 0u);
    EXPECT_FALSE(capture.ioProcID());

    // A new start makes a new aggregate device with a fresh uid.
    ASSERT_TRUE(capture.startMeeting(chunks.handler()));
    EXPECT_NE(hardware->lastAggregate().uid, aggregate.uid);
    capture.tearDown();
}

TEST(SystemAudioCapture, ConvertsEachBufferToFortyEightKilohertzMonoWithItsHostTime) {
    auto hardware = std::make_shared<FakeAudioHardware>();  // 44.1 kHz float stereo
    SystemAudioCapture capture(hardware);
    Chunks chunks;
    ASSERT_TRUE(capture.startMeeting(chunks.handler()));

    std::vector<float> frames(4410 * 2);
    for (std::size_t i = 0; i < 4410; ++i) {
        frames[2 * i] = 0.5f;  // the mono mix is the average: 0.25
        frames[2 * i + 1] = 0.0f;
    }
    ASSERT_TRUE(hardware->deliver(frames, {1'000'000, AudioTimeStamp::hostTimeValid}, {2'000'000, 2}));
    // Without a valid host time the buffer takes the time of the call.
    ASSERT_TRUE(hardware->deliver(frames, {5'000'000, 0}, {6'000'000, AudioTimeStamp::hostTimeValid}));
    auto received = chunks.take();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].hostTime, 1'000'000u);
    EXPECT_EQ(received[1].hostTime, 6'000'000u);
    std::size_t frames48 = 0;
    for (const auto& chunk : received) {
        EXPECT_EQ(chunk.sampleRate, 48000);
        frames48 += chunk.pcm16.size() / 2;
    }
    // 0.2 s at 48 kHz, less what the resampler still holds.
    EXPECT_NEAR(double(frames48), 9600, 64);
    const auto& last = received.back().pcm16;
    const auto sample = static_cast<std::int16_t>(last[last.size() - 2] | (last[last.size() - 1] << 8));
    EXPECT_NEAR(sample, 0.25 * 32767, 200);

    capture.tearDown();
    EXPECT_FALSE(hardware->deliver(frames, {}, {}));
}

TEST(SystemAudioCapture, EveryRefusalThrowsItsTextAndLeavesNothingBehind) {
    const std::string privacy = "：检查 系统设置 → 隐私与安全性 → 屏幕与系统音频录制";
    struct Case {
        const char* name;
        void (*script)(FakeAudioHardware::Script&);
        std::string message;
        Calls calls;
    };
    const Case cases[] = {
        {"tap refused",
         [](auto& s) { s.tapStatus = illegalOperationError; },
         "系统音频 tap 创建失败（OSStatus 1852797029）",
         {"createProcessTap"}},
        {"tap without an id",
         [](auto& s) { s.tapID = 0; },
         "系统音频 tap 创建失败（OSStatus 0）",
         {"createProcessTap"}},
        {"tap uid unreadable",
         [](auto& s) { s.propertySizeStatus[tapPropertyUID] = badObjectError; },
         "读取音频属性大小失败（tuid，OSStatus 560947818）",
         {"createProcessTap", "getPropertyDataSize tuid", "destroyProcessTap 11"}},
        {"aggregate refused",
         [](auto& s) { s.aggregateStatus = -50; },
         "系统音频聚合设备创建失败（OSStatus -50）",
         {"createProcessTap", "getPropertyDataSize tuid", "getPropertyData tuid", "createAggregateDevice",
          "destroyProcessTap 11"}},
        {"aggregate without an id",
         [](auto& s) { s.aggregateID = 0; },
         "系统音频聚合设备创建失败（OSStatus 0）",
         {"createProcessTap", "getPropertyDataSize tuid", "getPropertyData tuid", "createAggregateDevice",
          "destroyProcessTap 11"}},
        {"format unreadable",
         [](auto& s) { s.propertyStatus[tapPropertyFormat] = unknownPropertyError; },
         "读取音频属性失败（tfmt，OSStatus 2003332927）",
         {"createProcessTap", "getPropertyDataSize tuid", "getPropertyData tuid", "createAggregateDevice",
          "getPropertyDataSize tfmt", "getPropertyData tfmt", "destroyAggregateDevice 22", "destroyProcessTap 11"}},
        {"format unconvertible",
         [](auto& s) { s.tapFormat.bitsPerChannel = 24; },
         "系统音频格式转换器创建失败",
         {"createProcessTap", "getPropertyDataSize tuid", "getPropertyData tuid", "createAggregateDevice",
          "getPropertyDataSize tfmt", "getPropertyData tfmt", "destroyAggregateDevice 22", "destroyProcessTap 11"}},
        {"I/O procedure refused",
         [](auto& s) { s.ioProcStatus = unspecifiedError; },
         "系统音频 IOProc 创建失败（OSStatus 2003329396）",
         {"createProcessTap", "getPropertyDataSize tuid", "getPropertyData tuid", "createAggregateDevice",
          "getPropertyDataSize tfmt", "getPropertyData tfmt", "createIOProcIDWithBlock 22", "destroyAggregateDevice 22",
          "destroyProcessTap 11"}},
        {"start refused", [](auto& s) { s.startStatus = 560492391; },
         "系统音频采集启动失败（OSStatus 560492391）" + privacy, concat(kStartCalls, kTearDownCalls)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto hardware = std::make_shared<FakeAudioHardware>();
        c.script(hardware->script);
        SystemAudioCapture capture(hardware);
        auto result = capture.startMeeting([](TimedPCMChunk) {});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), (Error{"systemAudioCapture", 0, c.message}));
        EXPECT_EQ(hardware->calls(), c.calls);
        EXPECT_FALSE(capture.isRunning());
        EXPECT_EQ(capture.tapID(), 0u);
        EXPECT_EQ(capture.aggregateID(), 0u);
        EXPECT_FALSE(capture.ioProcID());
    }
}

TEST(SystemAudioCapture, FourCCIsTheCodeWhenPrintableElseTheNumber) {
    EXPECT_EQ(SystemAudioCapture::fourCC(fourCharCode("tfmt")), "tfmt");
    EXPECT_EQ(SystemAudioCapture::fourCC(fourCharCode("who?")), "who?");
    EXPECT_EQ(SystemAudioCapture::fourCC(0x80746d74u), "2155113844");
    EXPECT_EQ(SystemAudioCapture::fourCC(7), "7");
}

TEST(SystemAudioCapture, RecordsWhatTheComputerPlaysThroughPulseAudio) {
    PulseAudioTestDaemon daemon;
    ASSERT_TRUE(daemon.running()) << "pulseaudio did not start";
    daemon.useAsServer();
    SystemAudioCapture capture(std::make_shared<PulseAudioHardware>());
    Chunks chunks;
    const std::uint64_t before = HostTime::now();
    auto started = capture.startMeeting(chunks.handler());
    ASSERT_TRUE(started) << started.error().message;

    // One second of 1 kHz at a quarter of full scale into the computer's speakers.
    std::vector<float> tone(48000 * 2);
    for (std::size_t i = 0; i < 48000; ++i) {
        tone[2 * i] = tone[2 * i + 1] = float(0.25 * std::sin(2 * std::numbers::pi * 1000 * double(i) / 48000));
    }
    ASSERT_TRUE(daemon.play("speakers", tone));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    capture.tearDown();
    capture.markNotRunning();
    const std::uint64_t after = HostTime::now();

    auto received = chunks.take();
    ASSERT_FALSE(received.empty());
    std::vector<double> samples;
    for (const auto& chunk : received) {
        EXPECT_EQ(chunk.sampleRate, 48000);
        EXPECT_GE(chunk.hostTime + 1'000'000'000, before);
        // A monitor's frames are timed when they sound, the sink's latency after they
        // were rendered and handed on: the last ones may lie a little past the end.
        EXPECT_LE(chunk.hostTime, after + 200'000'000);
        for (std::size_t i = 0; i + 1 < chunk.pcm16.size(); i += 2) {
            samples.push_back(static_cast<std::int16_t>(chunk.pcm16[i] | (chunk.pcm16[i + 1] << 8)) / 32768.0);
        }
    }
    // The loudest stretch is the tone: 1 kHz at 0.25, one channel at 48 kHz.
    double peak = 0;
    std::size_t loudest = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) > peak) peak = std::abs(samples[i]), loudest = i;
    }
    EXPECT_NEAR(peak, 0.25, 0.02);
    const std::size_t from = loudest > 4800 ? loudest - 4800 : 0, to = std::min(samples.size(), from + 9600);
    int crossings = 0;
    for (std::size_t i = from + 1; i < to; ++i) crossings += (samples[i - 1] < 0) != (samples[i] < 0);
    EXPECT_NEAR(crossings / (double(to - from) / 48000) / 2, 1000, 20);
}

}  // namespace
}  // namespace sivo
