#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

#include "platform/audio/AudioCapture.h"
#include "platform/audio/AudioSourceSpec.h"
#include "platform/audio/HostTime.h"
#include "platform/audio/SyntheticAudioSource.h"
#include "platform/base/MainLoop.h"
#include "testing/audio/ScriptedMicrophoneAuthorization.h"
#include "testing/doubles/TempFolder.h"

namespace sivo {
namespace {

AudioCapture::SourceFactory source(std::string spec) {
    return [spec] { return AudioSourceSpec::make(spec); };
}

// Chunks gathered from the capture thread.
struct Gathered {
    std::mutex lock;
    std::vector<std::vector<std::uint8_t>> chunks;
    std::vector<TimedPCMChunk> timed;

    AudioCapture::ChunkHandler voice() {
        return [this](const std::vector<std::uint8_t>& pcm) {
            std::lock_guard guard(lock);
            chunks.push_back(pcm);
        };
    }
    AudioCapture::MeetingChunkHandler meeting() {
        return [this](TimedPCMChunk chunk) {
            std::lock_guard guard(lock);
            timed.push_back(std::move(chunk));
        };
    }
    std::size_t count() {
        std::lock_guard guard(lock);
        return chunks.size() + timed.size();
    }
    std::size_t bytes() {
        std::lock_guard guard(lock);
        std::size_t total = 0;
        for (const auto& c : chunks) total += c.size();
        return total;
    }
    bool waitFor(std::size_t n, double seconds = 10) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (count() < n) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
};

// A backend whose stream refuses to start.
class RefusingSource final : public AudioSource {
public:
    Result<CaptureFormat> open() override { return CaptureFormat{48000, 1, SampleType::float32}; }
    Result<void> start(FrameSink&) override { return Error{"audio", 9, "设备忙"}; }
    void stop() override {}
};

TEST(AudioSourceSpec, NamesEachBackend) {
    EXPECT_TRUE(AudioSourceSpec::make("pulse"));
    EXPECT_TRUE(AudioSourceSpec::make("pulse:mic.monitor"));
    EXPECT_TRUE(AudioSourceSpec::make("wav:/tmp/a:b.wav"));
    EXPECT_TRUE(AudioSourceSpec::make("wav-fast:x.wav"));
    EXPECT_TRUE(AudioSourceSpec::make("synthetic:sine:freq=440:rate=44100:channels=2:format=int16:fast"));
    for (const char* bad : {"", "pulse:", "wav:", "alsa", "synthetic:", "synthetic:noise", "synthetic:sine:rate=-1",
                            "synthetic:sine:channels=1.5", "synthetic:sine:format=double", "synthetic:sine:loud"}) {
        EXPECT_FALSE(AudioSourceSpec::make(bad)) << bad;
    }
    const auto signal = SyntheticAudioSource::Signal::parse("square:rms=-6:rate=8000:seconds=2.5:notime");
    ASSERT_TRUE(signal);
    EXPECT_EQ(signal->wave, SyntheticAudioSource::Wave::square);
    EXPECT_NEAR(signal->amplitude, 0.501, 0.001);
    EXPECT_EQ(signal->sampleRate, 8000);
    EXPECT_EQ(signal->seconds, 2.5);
    EXPECT_FALSE(signal->hostTimes);
    // A sine needs a peak √2 above the RMS it is asked for.
    EXPECT_NEAR(SyntheticAudioSource::Signal::parse("sine:rms=-30")->amplitude, 0.0316228 * std::numbers::sqrt2, 1e-6);
}

TEST(AudioCapture, VoiceChunksAre16kMonoOfEveryTapBuffer) {
    AudioCapture capture(source("synthetic:sine:rate=48000:channels=2:format=float:fast:seconds=2"));
    Gathered got;
    ASSERT_TRUE(capture.start(got.voice()).ok());
    EXPECT_TRUE(capture.isRunning());
    // 2 s at 48 kHz: 23 full tap buffers and the rest when the stream ends.
    ASSERT_TRUE(got.waitFor(24));
    capture.stop();
    EXPECT_FALSE(capture.isRunning());
    std::lock_guard guard(got.lock);
    ASSERT_EQ(got.chunks.size(), 24u);
    for (std::size_t i = 0; i < 23; ++i) {
        EXPECT_GE(got.chunks[i].size(), 1300u * 2) << i;
        EXPECT_LE(got.chunks[i].size(), 1381u * 2) << i;
    }
    std::size_t total = 0;
    for (const auto& c : got.chunks) total += c.size();
    EXPECT_NEAR(double(total) / 2, 32000, 40);
}

TEST(AudioCapture, SecondStartKeepsTheFirstCallback) {
    AudioCapture capture(source("synthetic:silence:rate=16000:format=int16"));
    Gathered first, second;
    ASSERT_TRUE(capture.start(first.voice()).ok());
    EXPECT_TRUE(capture.start(second.voice()).ok());
    ASSERT_TRUE(first.waitFor(2));
    capture.stop();
    EXPECT_EQ(second.count(), 0u);

    capture.stop();  // harmless
    // A new start builds everything afresh and feeds the new callback.
    ASSERT_TRUE(capture.start(second.voice()).ok());
    ASSERT_TRUE(second.waitFor(1));
    capture.stop();
}

TEST(AudioCapture, FailedStartsLeaveItStopped) {
    struct Case {
        const char* name;
        AudioCapture::SourceFactory make;
        std::string message;
        bool captureError;
    };
    const std::vector<Case> cases{
        {"no input", source("synthetic:none"), "没有麦克风：请接入音频输入设备后重试", true},
        {"rate 0", source("synthetic:sine:rate=0"), "没有麦克风：请接入音频输入设备后重试", true},
        {"no backend", [] { return std::unique_ptr<AudioSource>(); }, "没有麦克风：请接入音频输入设备后重试", true},
        {"no converter", source("synthetic:sine:rate=44100.5"),
         "音频格式转换器创建失败（输入 44100.5 Hz, 1 ch, float32）", true},
        {"engine refuses", [] { return std::unique_ptr<AudioSource>(new RefusingSource); }, "设备忙", false},
        {"unreadable file", source("wav:/nonexistent/hello.wav"), "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AudioCapture capture(c.make);
        Gathered got;
        auto started = capture.start(got.voice());
        ASSERT_FALSE(started.ok());
        EXPECT_FALSE(capture.isRunning());
        EXPECT_EQ(AudioCapture::CaptureError::from(started.error()).has_value(), c.captureError);
        if (!c.message.empty()) {
            EXPECT_EQ(started.error().message, c.message);
        }
    }
}

TEST(AudioCapture, MeetingChunksCarryTheHostTimeOfTheirFirstFrame) {
    AudioCapture capture(source("synthetic:sine:rate=48000:channels=2:fast:seconds=1"));
    Gathered got;
    const std::uint64_t before = HostTime::now();
    ASSERT_TRUE(capture.startMeeting(got.meeting()).ok());
    ASSERT_TRUE(got.waitFor(12));
    capture.stop();
    std::lock_guard guard(got.lock);
    ASSERT_EQ(got.timed.size(), 12u);
    EXPECT_GE(got.timed[0].hostTime, before);
    for (std::size_t i = 0; i < got.timed.size(); ++i) {
        EXPECT_EQ(got.timed[i].sampleRate, 48000);
        if (i + 1 < got.timed.size()) {
            EXPECT_EQ(got.timed[i].pcm16.size(), 4096u * 2);
            // Consecutive buffers are 4096 frames apart on the host clock.
            const double gap = double(got.timed[i + 1].hostTime - got.timed[i].hostTime);
            EXPECT_NEAR(gap, 4096.0 / 48000 * 1e9, 2) << i;
        }
    }
}

TEST(AudioCapture, MeetingChunksWithoutTimesTakeTheMomentOfDelivery) {
    AudioCapture capture(source("synthetic:square:rate=48000:fast:seconds=0.5:notime"));
    Gathered got;
    const std::uint64_t before = HostTime::now();
    ASSERT_TRUE(capture.startMeeting(got.meeting()).ok());
    ASSERT_TRUE(got.waitFor(6));
    const std::uint64_t after = HostTime::now();
    capture.stop();
    std::lock_guard guard(got.lock);
    for (const auto& chunk : got.timed) {
        EXPECT_GE(chunk.hostTime, before);
        EXPECT_LE(chunk.hostTime, after);
    }
}

TEST(AudioCapture, WAVFileIsCapturedWhole) {
    testing::TempFolder folder;
    const auto path = folder.path() / "tone.wav";
    SF_INFO info{};
    info.samplerate = 22050;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_TRUE(file);
    std::vector<short> samples(22050 * 3 / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<short>(8000 * std::sin(2 * std::numbers::pi * 300 * i / 22050.0));
    sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);

    AudioCapture capture(source("wav-fast:" + path.string()));
    Gathered got;
    ASSERT_TRUE(capture.start(got.voice()).ok());
    // 33075 frames: eight full tap buffers and a short last one.
    ASSERT_TRUE(got.waitFor(9));
    capture.stop();
    EXPECT_NEAR(double(got.bytes()) / 2, 1.5 * 16000, 40);
}

TEST(AudioCapture, AccessAnswerArrivesOnTheMainLoop) {
    ManualMainLoop loop;
    ScopedMainLoop scope(loop);
    auto authority =
        std::make_shared<testing::ScriptedMicrophoneAuthorization>(MicrophoneAuthorization::Status::notDetermined);
    testing::ScopedMicrophoneAuthorization installed(authority);
    EXPECT_EQ(AudioCapture::authorizationStatus(), MicrophoneAuthorization::Status::notDetermined);

    std::vector<std::string> heard;
    auto ask = [&] {
        AudioCapture::requestAccess([&] { heard.push_back("granted"); },
                                    [&](const std::string& message) { heard.push_back(message); });
    };
    ask();
    ask();
    ASSERT_EQ(authority->pendingPrompts(), 2u);
    std::thread([&] { authority->answer(true); }).join();
    EXPECT_TRUE(heard.empty());  // not inside the platform's answer
    loop.runUntilIdle();
    authority->answer(false);
    loop.runUntilIdle();
    EXPECT_EQ(heard, (std::vector<std::string>{"granted", "麦克风权限被拒"}));
    EXPECT_EQ(AudioCapture::authorizationStatus(), MicrophoneAuthorization::Status::denied);
}

TEST(AudioCapture, LinuxAuthorisesTheMicrophone) {
    ManualMainLoop loop;
    ScopedMainLoop scope(loop);
    EXPECT_EQ(AudioCapture::authorizationStatus(), MicrophoneAuthorization::Status::authorized);
    bool granted = false;
    AudioCapture::requestAccess([&] { granted = true; }, [](const std::string&) {});
    loop.runUntilIdle();
    EXPECT_TRUE(granted);
}

}  // namespace
}  // namespace sivo
