// The offline echo canceller over the meeting's files.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "platform/audio/AudioFile.h"
#include "shell/meeting/MeetingAEC.h"
#include "testing/doubles/TempFolder.h"
#include "testing/doubles/TestFiles.h"

namespace sivo {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempFolder;
using testing::writeFile;

void writePCM(const fs::path& path, const std::vector<std::int16_t>& samples, int rate = 48000, int channels = 1) {
    auto file = AudioFile::createForWriting(path, {rate, channels, false});
    ASSERT_TRUE(file) << file.error().message;
    ASSERT_TRUE(file->write(samples.data(), static_cast<std::int64_t>(samples.size()) / channels));
    ASSERT_TRUE(file->close());
}

std::vector<std::int16_t> readPCM(const fs::path& path) {
    auto file = AudioFile::openForReading(path);
    EXPECT_TRUE(file) << path;
    if (!file) return {};
    EXPECT_EQ(file->sampleRate(), 48000);
    EXPECT_EQ(file->channels(), 1);
    std::vector<std::int16_t> samples(static_cast<std::size_t>(file->length()));
    EXPECT_EQ(*file->read(samples.data(), file->length()), file->length());
    return samples;
}

std::vector<std::int16_t> ramp(std::size_t count, int start = 1) {
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<std::int16_t>(start + int(i % 20000));
    return samples;
}

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A canceller that records what it is given and negates the near end, so the
// output shows exactly which samples went through it.
struct Recorder {
    static inline std::vector<std::vector<std::int16_t>> renders;
    static inline int captures = 0;
    static inline int failCaptureAt = -1;
    static inline bool refuseCreate = false;
    static inline int destroyed = 0;

    static void reset() {
        renders.clear();
        captures = 0;
        failCaptureAt = -1;
        refuseCreate = false;
        destroyed = 0;
    }
    static aec_handle* create() { return refuseCreate ? nullptr : reinterpret_cast<aec_handle*>(&captures); }
    static int32_t render(aec_handle*, const int16_t* frame) {
        renders.emplace_back(frame, frame + SIVO_AEC_FRAME_SAMPLES);
        return 0;
    }
    static int32_t capture(aec_handle*, int16_t* frame) {
        if (captures++ == failCaptureAt) return -11;
        for (int i = 0; i < SIVO_AEC_FRAME_SAMPLES; ++i) frame[i] = static_cast<int16_t>(-frame[i]);
        return 0;
    }
    static void destroy(aec_handle*) { ++destroyed; }

    static MeetingAEC::Canceller canceller() { return {create, render, capture, destroy}; }
};

class MeetingAECTest : public ::testing::Test {
protected:
    void SetUp() override { Recorder::reset(); }
    TempFolder folder;
    fs::path render = folder.path() / "system-audio.caf";
    fs::path capture = folder.path() / "microphone.caf";
    fs::path output = folder.path() / "microphone-aec.caf";
};

TEST_F(MeetingAECTest, WalksTheCaptureInTenMillisecondFramesAndKeepsItsLength) {
    // 1000 frames: 480, 480 and a last frame of 40 padded with silence.
    const auto near = ramp(1000);
    writePCM(capture, near);
    writePCM(render, ramp(700, 5));  // shorter than the capture: continued with silence
    ASSERT_TRUE(MeetingAEC::process(render, capture, output, Recorder::canceller()));

    EXPECT_EQ(Recorder::captures, 3);
    EXPECT_EQ(Recorder::destroyed, 1);
    ASSERT_EQ(Recorder::renders.size(), 3u);
    const auto far = ramp(700, 5);
    EXPECT_TRUE(std::equal(far.begin(), far.begin() + 480, Recorder::renders[0].begin()));
    EXPECT_TRUE(std::equal(far.begin() + 480, far.end(), Recorder::renders[1].begin()));
    EXPECT_TRUE(
        std::all_of(Recorder::renders[1].begin() + 220, Recorder::renders[1].end(), [](int s) { return s == 0; }));
    EXPECT_TRUE(std::all_of(Recorder::renders[2].begin(), Recorder::renders[2].end(), [](int s) { return s == 0; }));

    const auto out = readPCM(output);
    ASSERT_EQ(out.size(), 1000u);
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], -near[i]) << i;
    EXPECT_EQ(entries(folder.path()),
              (std::vector<std::string>{"microphone-aec.caf", "microphone.caf", "system-audio.caf"}));
}

TEST_F(MeetingAECTest, AnEmptyCaptureGivesAnEmptyOutputWithoutProcessing) {
    writePCM(capture, {});
    writePCM(render, ramp(4800));
    ASSERT_TRUE(MeetingAEC::process(render, capture, output, Recorder::canceller()));
    EXPECT_EQ(Recorder::captures, 0);
    EXPECT_TRUE(Recorder::renders.empty());
    EXPECT_TRUE(readPCM(output).empty());
}

TEST_F(MeetingAECTest, WrongFormatsAndFailingCancellersLeaveTheOutputAlone) {
    struct Case {
        const char* name;
        int renderRate, renderChannels, captureRate, captureChannels;
        bool refuseCreate;
        int failCaptureAt;
    };
    const Case cases[] = {
        {"render at 44.1 kHz", 44100, 1, 48000, 1, false, -1},
        {"stereo capture", 48000, 1, 48000, 2, false, -1},
        {"no canceller", 48000, 1, 48000, 1, true, -1},
        {"capture frame refused", 48000, 1, 48000, 1, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder::reset();
        Recorder::refuseCreate = c.refuseCreate;
        Recorder::failCaptureAt = c.failCaptureAt;
        writePCM(render, ramp(4800 * c.renderChannels), c.renderRate, c.renderChannels);
        writePCM(capture, ramp(4800 * c.captureChannels), c.captureRate, c.captureChannels);
        writeFile(output, "an earlier output");

        auto result = MeetingAEC::process(render, capture, output, Recorder::canceller());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), MeetingAEC::processingError());
        EXPECT_EQ(readFile(output), "an earlier output");
        EXPECT_EQ(entries(folder.path()).size(), 3u);  // no partial file beside it
        if (c.failCaptureAt < 0) {
            EXPECT_EQ(Recorder::captures, 0);
        }
    }
}

TEST_F(MeetingAECTest, MissingInputsFailWithTheFileError) {
    writePCM(capture, ramp(480));
    auto result = MeetingAEC::process(folder.path() / "absent.caf", capture, output);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message.find("absent.caf"), std::string::npos);
    EXPECT_FALSE(fs::exists(output));
}

TEST_F(MeetingAECTest, TheRealCancellerTakesTheComputersSoundOutOfTheMicrophone) {
    // The far end plays noise; the microphone hears it 20 ms later at half level.
    const std::size_t samples = 8 * 48000, lag = 960;
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0, 5000);
    std::vector<std::int16_t> far(samples), near(samples, 0);
    double smooth = 0;
    for (auto& s : far)
        s = static_cast<std::int16_t>(std::clamp(smooth = 0.6 * smooth + 0.4 * noise(random), -32000.0, 32000.0));
    for (std::size_t i = lag; i < samples; ++i) near[i] = static_cast<std::int16_t>(far[i - lag] / 2);
    writePCM(render, far);
    writePCM(capture, near);

    ASSERT_TRUE(MeetingAEC::process(render, capture, output));
    const auto out = readPCM(output);
    ASSERT_EQ(out.size(), samples);
    auto energy = [&](const std::vector<std::int16_t>& s) {
        double sum = 0;
        for (std::size_t i = 5 * 48000; i < samples; ++i) sum += double(s[i]) * s[i];
        return sum;
    };
    EXPECT_GE(10 * std::log10(energy(near) / std::max(energy(out), 1.0)), 10.0);
}

}  // namespace
}  // namespace sivo
