// Stems: compression, decoding back to PCM, hashes and the manifest entry.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <numbers>
#include <vector>

#include "platform/audio/AudioFile.h"
#include "platform/audio/AudioFileDecoder.h"
#include "shell/meeting/MeetingAudioFiles.h"
#include "testing/doubles/TempFolder.h"
#include "testing/doubles/TestFiles.h"

namespace sivo {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempFolder;
using testing::writeFile;

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A sine of `frequency` at `amplitude` (full scale 1) on every channel.
void writeTone(const fs::path& path, double seconds, int rate = 48000, int channels = 1, double frequency = 1000,
               double amplitude = 0.5) {
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<std::int16_t> samples(frames * channels);
    for (std::size_t i = 0; i < frames; ++i) {
        const double value = amplitude * std::sin(2 * std::numbers::pi * frequency * double(i) / rate);
        for (int c = 0; c < channels; ++c) samples[i * channels + c] = static_cast<std::int16_t>(value * 32767);
    }
    auto file = AudioFile::createForWriting(path, {rate, channels, false});
    ASSERT_TRUE(file) << file.error().message;
    ASSERT_TRUE(file->write(samples.data(), static_cast<std::int64_t>(frames)));
    ASSERT_TRUE(file->close());
}

// Every frame of a file as mono floats (channels averaged), and its rate.
std::pair<std::vector<float>, int> decodeAll(const fs::path& path) {
    auto decoder = AudioFileDecoder::open(path);
    EXPECT_TRUE(decoder) << path;
    if (!decoder) return {};
    std::vector<float> mono, block(4096 * decoder->channels());
    for (;;) {
        auto got = decoder->read(block.data(), 4096);
        EXPECT_TRUE(got);
        if (!got || *got == 0) break;
        for (std::int64_t i = 0; i < *got; ++i) {
            float sum = 0;
            for (int c = 0; c < decoder->channels(); ++c) sum += block[i * decoder->channels() + c];
            mono.push_back(sum / float(decoder->channels()));
        }
    }
    return {mono, decoder->sampleRate()};
}

// The level of `frequency` in the signal (Goertzel), as the amplitude of a sine.
double toneAmplitude(const std::vector<float>& samples, std::size_t from, std::size_t to, double frequency, int rate) {
    const double w = 2 * std::numbers::pi * frequency / rate;
    double s1 = 0, s2 = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double s0 = samples[i] + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    return 2 * std::sqrt(power) / double(to - from);
}

double rms(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(to - from));
}

TEST(MeetingAudioFiles, HashesFilesInLowerCaseHex) {
    TempFolder folder;
    writeFile(folder.path() / "empty", "");
    writeFile(folder.path() / "zeros", std::string(1'048'577, '\0'));  // one byte past a whole read
    EXPECT_EQ(*MeetingAudioFiles::sha256(folder.path() / "empty"),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(*MeetingAudioFiles::sha256(folder.path() / "zeros"),
              "2cb74edba754a81d121c9db6833704a8e7d417e5b13d1a19f4a52f007d644264");
    EXPECT_FALSE(MeetingAudioFiles::sha256(folder.path() / "absent"));
    EXPECT_FALSE(MeetingAudioFiles::sha256(folder.path()));
}

TEST(MeetingAudioFiles, AStemIsNamedAfterItsSourceWhateverTheFile) {
    TempFolder folder;
    writeFile(folder.path() / "microphone-aec.m4a", "abc");
    auto stem = MeetingAudioFiles::stem(MeetingAudioSource::microphone, folder.path() / "microphone-aec.m4a");
    ASSERT_TRUE(stem) << stem.error().message;
    EXPECT_EQ(*stem, (MeetingStem{MeetingAudioSource::microphone, "麦克风.m4a", 48000, 1, 3,
                                  "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}));
    writeFile(folder.path() / "x.m4a", "");
    EXPECT_EQ(MeetingAudioFiles::stem(MeetingAudioSource::systemAudio, folder.path() / "x.m4a")->fileName,
              "电脑声音.m4a");
    EXPECT_FALSE(MeetingAudioFiles::stem(MeetingAudioSource::microphone, folder.path() / "absent.m4a"));
}

TEST(MeetingAudioFiles, ThreeSecondsSurviveCompressionWithTheToneKept) {
    TempFolder folder;
    const fs::path source = folder.path() / "microphone.caf", stem = folder.path() / "麦克风.m4a";
    writeTone(source, 3.0);
    ASSERT_TRUE(MeetingAudioFiles::encodeM4A(source, stem));
    EXPECT_EQ(readFile(stem).substr(4, 8), "ftypM4A ");
    EXPECT_EQ(entries(folder.path()), (std::vector<std::string>{"microphone.caf", "麦克风.m4a"}));

    auto [decoded, rate] = decodeAll(stem);
    EXPECT_EQ(rate, 48000);
    EXPECT_NEAR(double(decoded.size()), 144000, 1024);
    ASSERT_GT(decoded.size(), 100000u);
    EXPECT_NEAR(toneAmplitude(decoded, 24000, 120000, 1000, rate), 0.5, 0.05);
    // Hardly anything but the tone.
    EXPECT_NEAR(rms(decoded, 24000, 120000), 0.5 / std::sqrt(2.0), 0.03);
}

TEST(MeetingAudioFiles, ASourceWithoutAudioMakesNoStemAndLeavesTheOldOne) {
    TempFolder folder;
    const fs::path empty = folder.path() / "microphone.caf", stem = folder.path() / "麦克风.m4a";
    writeTone(empty, 0.0);
    writeFile(stem, "the stem before");
    auto result = MeetingAudioFiles::encodeM4A(empty, stem);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "没有可编码的音频（microphone.caf）");
    EXPECT_EQ(readFile(stem), "the stem before");
    EXPECT_FALSE(MeetingAudioFiles::encodeM4A(folder.path() / "absent.caf", stem));
    writeFile(folder.path() / "garbage.caf", "not audio");
    EXPECT_FALSE(MeetingAudioFiles::encodeM4A(folder.path() / "garbage.caf", stem));
    EXPECT_EQ(entries(folder.path()), (std::vector<std::string>{"garbage.caf", "microphone.caf", "麦克风.m4a"}));
}

TEST(MeetingAudioFiles, AnEncodeCutShortNeverReplacesTheTarget) {
    TempFolder folder;
    const fs::path source = folder.path() / "microphone-aec.caf", target = folder.path() / "microphone-aec.m4a";
    writeTone(source, 20.0);
    // The disk fills up half-way (a file-size limit stands in for it).
    struct rlimit oldLimit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = oldLimit;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto result = MeetingAudioFiles::encodeM4A(source, target);
    ::setrlimit(RLIMIT_FSIZE, &oldLimit);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(result);
    EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"microphone-aec.caf"});
}

TEST(MeetingAudioFiles, DecodesAnyAudioFileToFortyEightKilohertzMono) {
    TempFolder folder;
    struct Case {
        const char* name;
        int rate, channels;
        bool throughM4A;
    };
    const Case cases[] = {
        {"44.1 kHz stereo", 44100, 2, false},
        {"48 kHz mono stem", 48000, 1, true},
        {"16 kHz mono", 16000, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path source = folder.path() / "source.wav";
        writeTone(source, 2.0, c.rate, c.channels, 440, 0.5);
        if (c.throughM4A) {
            ASSERT_TRUE(MeetingAudioFiles::encodeM4A(source, folder.path() / "stem.m4a"));
            source = folder.path() / "stem.m4a";
        }
        const fs::path target = folder.path() / "microphone-retry.caf";
        auto decoded = MeetingAudioFiles::decodePCM(source, target);
        ASSERT_TRUE(decoded) << decoded.error().message;

        auto file = AudioFile::openForReading(target);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->sampleRate(), 48000);
        EXPECT_EQ(file->channels(), 1);
        EXPECT_NEAR(double(file->length()), 96000, 1100);
        std::vector<std::int16_t> pcm(static_cast<std::size_t>(file->length()));
        ASSERT_EQ(*file->read(pcm.data(), file->length()), file->length());
        std::vector<float> samples(pcm.begin(), pcm.end());
        for (float& s : samples) s /= 32768.0f;
        EXPECT_NEAR(toneAmplitude(samples, 24000, 72000, 440, 48000), 0.5, 0.05);
        EXPECT_EQ(readFile(target).substr(0, 4), "caff");
    }
    // Nothing half-written is left for a source that cannot be read.
    writeFile(folder.path() / "broken.m4a", "not audio");
    EXPECT_FALSE(MeetingAudioFiles::decodePCM(folder.path() / "broken.m4a", folder.path() / "system-audio-retry.caf"));
    EXPECT_FALSE(fs::exists(folder.path() / "system-audio-retry.caf"));
}

}  // namespace
}  // namespace sivo
