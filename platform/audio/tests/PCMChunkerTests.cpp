#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "platform/audio/PCMChunker.h"

namespace sivo {
namespace {

const CaptureFormat kFloatStereo48k{48000, 2, SampleType::float32};

std::vector<float> stereoSine(std::size_t frames, double frequency, double amplitude, double rate = 48000) {
    std::vector<float> samples(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const float v = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * i / rate));
        samples[2 * i] = v;
        samples[2 * i + 1] = v;
    }
    return samples;
}

std::vector<std::int16_t> samplesOf(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::int16_t> out(bytes.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return out;
}

TEST(PCMChunker, OutputCapacityIsTheExpectedFramesPlusSlack) {
    struct Case {
        CaptureFormat from;
        double rate;
        std::size_t frames;
        std::size_t capacity;
    };
    const std::vector<Case> cases{
        {kFloatStereo48k, 16000, 4096, 1365 + 16},
        {{44100, 1, SampleType::int16}, 16000, 4096, 1486 + 16},
        {kFloatStereo48k, 48000, 4096, 4096 + 16},
        {{8000, 1, SampleType::float32}, 16000, 4096, 8192 + 16},
    };
    for (const auto& c : cases) {
        auto chunker = PCMChunker::make(c.from, c.rate);
        ASSERT_TRUE(chunker) << c.from.description();
        EXPECT_EQ(chunker->outputCapacity(c.frames), c.capacity) << c.from.description();
        EXPECT_EQ(chunker->outputFormat(), (CaptureFormat{c.rate, 1, SampleType::int16}));
    }
    EXPECT_DOUBLE_EQ(PCMChunker::make(kFloatStereo48k, 16000)->ratio(), 1.0 / 3.0);
}

TEST(PCMChunker, RefusesFormatsItCannotConvert) {
    EXPECT_FALSE(PCMChunker::make({0, 1, SampleType::float32}, 16000));
    EXPECT_FALSE(PCMChunker::make({48000, 0, SampleType::float32}, 16000));
    EXPECT_FALSE(PCMChunker::make({44100.5, 1, SampleType::float32}, 16000));
    EXPECT_FALSE(PCMChunker::make(kFloatStereo48k, 0));
    EXPECT_FALSE(PCMChunker::make(kFloatStereo48k, NAN));

    auto chunker = PCMChunker::make(kFloatStereo48k, 16000);
    ASSERT_TRUE(chunker);
    const auto samples = stereoSine(4096, 440, 0.5);
    // Another layout than the one it was made for, or nothing at all.
    EXPECT_FALSE(chunker->chunk({{48000, 1, SampleType::float32}, samples.data(), 4096, {}}));
    EXPECT_FALSE(chunker->chunk({kFloatStereo48k, samples.data(), 0, {}}));
    EXPECT_FALSE(chunker->chunk({kFloatStereo48k, nullptr, 4096, {}}));
}

// A stream converted in tap-sized pieces equals the same stream converted in one
// go: the resampler carries its state over the piece borders.
TEST(PCMChunker, PiecesJoinWithoutAStepAtTheBorders) {
    const std::size_t frames = 48000 * 2;
    const auto samples = stereoSine(frames, 440, 0.5);

    auto whole = PCMChunker::make(kFloatStereo48k, 16000);
    const auto oneShot = samplesOf(*whole->chunk({kFloatStereo48k, samples.data(), frames, {}}));

    auto pieces = PCMChunker::make(kFloatStereo48k, 16000);
    std::vector<std::int16_t> chunked;
    for (std::size_t at = 0; at < frames; at += 4096) {
        const std::size_t n = std::min<std::size_t>(4096, frames - at);
        auto out = pieces->chunk({kFloatStereo48k, samples.data() + at * 2, n, {}});
        ASSERT_TRUE(out);
        EXPECT_LE(out->size() / 2, pieces->outputCapacity(n));
        const auto part = samplesOf(*out);
        chunked.insert(chunked.end(), part.begin(), part.end());
    }
    // A third of the frames, less what the filter still holds back.
    ASSERT_GT(chunked.size(), 31900u);
    ASSERT_LE(chunked.size(), 32000u);
    const std::size_t common = std::min(chunked.size(), oneShot.size());
    int worst = 0;
    for (std::size_t i = 0; i < common; ++i) worst = std::max(worst, std::abs(chunked[i] - oneShot[i]));
    EXPECT_LE(worst, 1);

    // And the result is the tone: RMS of a 0.5 sine, 0.5/√2 of full scale.
    double sum = 0;
    for (std::size_t i = 1000; i < common; ++i) sum += double(chunked[i]) * chunked[i];
    EXPECT_NEAR(std::sqrt(sum / double(common - 1000)) / 32768.0, 0.5 / std::numbers::sqrt2, 0.005);
}

TEST(PCMChunker, ChannelsAreAveraged) {
    const CaptureFormat intStereo{16000, 2, SampleType::int16};
    auto chunker = PCMChunker::make(intStereo, 16000);
    ASSERT_TRUE(chunker);
    std::vector<std::int16_t> frames;
    for (int i = 0; i < 256; ++i) {
        frames.push_back(10000);
        frames.push_back(2000);
    }
    auto out = chunker->chunk({intStereo, frames.data(), 256, {}});
    ASSERT_TRUE(out);
    for (std::int16_t s : samplesOf(*out)) ASSERT_EQ(s, 6000);

    // A full-scale left channel against silence is halved, never clipped.
    const CaptureFormat floatStereo{16000, 2, SampleType::float32};
    auto halves = PCMChunker::make(floatStereo, 16000);
    std::vector<float> loud;
    for (int i = 0; i < 256; ++i) {
        loud.push_back(1.0f);
        loud.push_back(0.0f);
    }
    auto half = halves->chunk({floatStereo, loud.data(), 256, {}});
    ASSERT_TRUE(half);
    for (std::int16_t s : samplesOf(*half)) ASSERT_NEAR(s, 16384, 1);
}

TEST(PCMChunker, MonoInt16AtTheSameRatePassesThrough) {
    const CaptureFormat mono{16000, 1, SampleType::int16};
    auto chunker = PCMChunker::make(mono, 16000);
    std::vector<std::int16_t> frames;
    for (int i = 0; i < 1000; ++i) frames.push_back(static_cast<std::int16_t>(i * 37 - 18000));
    auto out = chunker->chunk({mono, frames.data(), frames.size(), {}});
    ASSERT_TRUE(out);
    EXPECT_EQ(samplesOf(*out), frames);
}

}  // namespace
}  // namespace sivo
