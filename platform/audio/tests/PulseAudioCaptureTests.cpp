#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/AudioCapture.h"
#include "platform/audio/AudioSourceSpec.h"
#include "platform/audio/HostTime.h"
#include "platform/audio/PulseAudioHardware.h"
#include "platform/audio/PulseAudioSource.h"
#include "platform/audio/SystemAudioCapture.h"
#include "platform/base/SystemLog.h"
#include "testing/audio/PulseAudioTestDaemon.h"

namespace sivo {
namespace {

using testing::PulseAudioTestDaemon;

std::vector<float> stereoTone(double seconds, double frequency, double amplitude) {
    const std::size_t frames = static_cast<std::size_t>(seconds * PulseAudioTestDaemon::sampleRate);
    std::vector<float> samples(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const float v = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * i / 48000.0));
        samples[2 * i] = samples[2 * i + 1] = v;
    }
    return samples;
}

double rmsOf(const std::vector<std::uint8_t>& pcm) {
    double sum = 0;
    const std::size_t n = pcm.size() / 2;
    for (std::size_t i = 0; i < n; ++i) {
        const double s = static_cast<std::int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
        sum += s * s;
    }
    return n ? std::sqrt(sum / double(n)) : 0;
}

class PulseAudioCapture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(daemon_.running()) << "pulseaudio did not start";
        daemon_.useAsServer();
    }
    PulseAudioTestDaemon daemon_;
};

TEST_F(PulseAudioCapture, RecordsWhatIsPlayedIntoTheMicrophone) {
    AudioCapture capture([] { return AudioSourceSpec::make("pulse"); });
    std::mutex lock;
    std::vector<std::vector<std::uint8_t>> chunks;
    ASSERT_TRUE(capture
                    .start([&](const std::vector<std::uint8_t>& pcm) {
                        std::lock_guard guard(lock);
                        chunks.push_back(pcm);
                    })
                    .ok());
    // A quarter of full scale on both channels: the mono mix is the same tone.
    ASSERT_TRUE(daemon_.play("mic", stereoTone(1.5, 440, 0.25)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    capture.stop();

    std::lock_guard guard(lock);
    ASSERT_GE(chunks.size(), 10u);
    double loudest = 0;
    for (const auto& chunk : chunks) {
        EXPECT_LE(chunk.size(), 1381u * 2);
        loudest = std::max(loudest, rmsOf(chunk));
    }
    EXPECT_NEAR(loudest, 0.25 / std::numbers::sqrt2 * 32768, 300);
}

TEST_F(PulseAudioCapture, MeetingChunksAreTimedOnTheHostClock) {
    AudioCapture capture([] { return AudioSourceSpec::make("pulse"); });
    std::mutex lock;
    std::vector<TimedPCMChunk> chunks;
    const std::uint64_t before = HostTime::now();
    ASSERT_TRUE(capture
                    .startMeeting([&](TimedPCMChunk chunk) {
                        std::lock_guard guard(lock);
                        chunks.push_back(std::move(chunk));
                    })
                    .ok());
    // An idle null sink hands its monitor next to nothing; something must play.
    ASSERT_TRUE(daemon_.play("mic", stereoTone(1, 300, 0.1)));
    capture.stop();
    const std::uint64_t after = HostTime::now();
    std::lock_guard guard(lock);
    ASSERT_GE(chunks.size(), 3u);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].pcm16.size(), 4096u * 2);
        EXPECT_GT(chunks[i].hostTime, before - HostTime::ticksPerSecond);
        EXPECT_LT(chunks[i].hostTime, after);
        if (i > 0) {
            EXPECT_GT(chunks[i].hostTime, chunks[i - 1].hostTime);
        }
    }
}

// The host times of the loud onsets in a capture's chunks, at least 0.1 s apart.
std::vector<std::uint64_t> onsetTimes(const std::vector<TimedPCMChunk>& chunks) {
    std::vector<std::uint64_t> onsets;
    for (const auto& chunk : chunks) {
        for (std::size_t i = 0; i + 1 < chunk.pcm16.size(); i += 2) {
            const auto sample = static_cast<std::int16_t>(chunk.pcm16[i] | (chunk.pcm16[i + 1] << 8));
            const std::uint64_t at = chunk.hostTime + HostTime::ticksForFrames(i / 2, 48000);
            if (std::abs(sample) > 8000 && (onsets.empty() || at > onsets.back() + HostTime::ticksPerSecond / 10))
                onsets.push_back(at);
        }
    }
    return onsets;
}

// The microphone and the computer's audio, both listening to one sink's monitor,
// hear each click at one host time and half a second after the one before,
// although the idle sink that the player joins changes its latency (and rewinds)
// under them.
TEST_F(PulseAudioCapture, MicrophoneAndComputerAudioTimeTheSameSoundAlike) {
    AudioCapture microphone([] { return AudioSourceSpec::make("pulse:speakers.monitor"); });
    SystemAudioCapture computer(std::make_shared<PulseAudioHardware>());
    std::mutex lock;
    std::vector<TimedPCMChunk> heard, played;
    ASSERT_TRUE(computer.startMeeting([&](TimedPCMChunk c) {
        std::lock_guard guard(lock);
        played.push_back(std::move(c));
    }));
    ASSERT_TRUE(microphone.startMeeting([&](TimedPCMChunk c) {
        std::lock_guard guard(lock);
        heard.push_back(std::move(c));
    }));
    // Three clicks of 1 ms, half a second apart.
    std::vector<float> clicks(48000 * 2 * 2, 0.f);
    for (std::size_t k = 1; k <= 3; ++k)
        for (std::size_t j = 24000 * k; j < 24000 * k + 48; ++j) clicks[2 * j] = clicks[2 * j + 1] = 0.8f;
    ASSERT_TRUE(daemon_.play("speakers", clicks));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    microphone.stop();
    computer.tearDown();
    computer.markNotRunning();

    std::lock_guard guard(lock);
    const auto a = onsetTimes(heard), b = onsetTimes(played);
    ASSERT_EQ(a.size(), 3u);
    ASSERT_EQ(b.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_LT(std::abs(double(a[k]) - double(b[k])) / 1e6, 20.0) << "click " << k;
        if (k > 0) {
            EXPECT_NEAR(double(a[k] - a[k - 1]) / 1e6, 500, 40) << "click " << k;
            EXPECT_NEAR(double(b[k] - b[k - 1]) / 1e6, 500, 40) << "click " << k;
        }
    }
}

TEST_F(PulseAudioCapture, DefaultSourceIsTheMicrophoneMonitor) {
    PulseAudioSource source;
    auto format = source.open();
    ASSERT_TRUE(format.ok()) << format.error().message;
    EXPECT_EQ(source.sourceName(), "mic.monitor");
    EXPECT_EQ(*format, (CaptureFormat{48000, 2, SampleType::float32}));
}

TEST_F(PulseAudioCapture, MissingSourceOrServerMeansNoMicrophone) {
    std::vector<std::string> logged;
    SystemLog::setSink([&](const std::string& line) { logged.push_back(line); });
    for (const char* source : {"pulse:no-such-source", "pulse", "pulse"}) {
        if (std::string(source) == "pulse") {
            setenv("PULSE_SERVER", "unix:/nonexistent/sivo/native", 1);
        }
        AudioCapture capture([source] { return AudioSourceSpec::make(source); });
        auto started = capture.start([](const std::vector<std::uint8_t>&) {});
        ASSERT_FALSE(started.ok()) << source;
        EXPECT_EQ(started.error().message, "没有麦克风：请接入音频输入设备后重试") << source;
        EXPECT_FALSE(capture.isRunning());
    }
    SystemLog::setSink(nullptr);
    // The user's text stays; the log says once that no server was there.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("no PulseAudio server"), std::string::npos) << logged[0];
}

}  // namespace
}  // namespace sivo
