#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "aec/sivo_aec.h"

namespace {

constexpr int kRate = SIVO_AEC_SAMPLE_RATE;
constexpr int kFrame = SIVO_AEC_FRAME_SAMPLES;

using Handle = std::unique_ptr<aec_handle, decltype(&sivo_aec_destroy)>;

Handle makeHandle() { return Handle(sivo_aec_create(), &sivo_aec_destroy); }

// Speech-band noise: white noise through a gentle low-pass, so it looks to the
// canceller like a far-end talker rather than a test tone.
std::vector<int16_t> talker(std::size_t samples, unsigned seed, double amplitude) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<int16_t> out(samples);
    double smooth = 0;
    for (std::size_t i = 0; i < samples; ++i) {
        smooth = 0.6 * smooth + 0.4 * noise(random);
        out[i] = static_cast<int16_t>(std::clamp(smooth * amplitude, -32768.0, 32767.0));
    }
    return out;
}

double energy(const std::vector<int16_t>& samples, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += double(samples[i]) * samples[i];
    return sum / double(to - from);
}

double decibels(double ratio) { return 10.0 * std::log10(ratio); }

// Runs both tracks through a canceller frame by frame, as the meeting pipeline does.
std::vector<int16_t> cancel(const std::vector<int16_t>& render, const std::vector<int16_t>& capture) {
    Handle handle = makeHandle();
    EXPECT_TRUE(handle);
    std::vector<int16_t> out(capture);
    for (std::size_t at = 0; at + kFrame <= capture.size(); at += kFrame) {
        EXPECT_EQ(sivo_aec_process_render(handle.get(), render.data() + at), 0);
        EXPECT_EQ(sivo_aec_process_capture(handle.get(), out.data() + at), 0);
    }
    return out;
}

TEST(SivoAec, NullHandlesAndFramesAreRefused) {
    int16_t frame[kFrame] = {};
    Handle handle = makeHandle();
    ASSERT_TRUE(handle);
    EXPECT_EQ(sivo_aec_process_render(nullptr, frame), -1);
    EXPECT_EQ(sivo_aec_process_capture(nullptr, frame), -1);
    EXPECT_EQ(sivo_aec_process_render(handle.get(), nullptr), -1);
    EXPECT_EQ(sivo_aec_process_capture(handle.get(), nullptr), -1);
    sivo_aec_destroy(nullptr);
}

TEST(SivoAec, EveryFrameIsAcceptedAndTheFarEndIsLeftAlone) {
    Handle handle = makeHandle();
    ASSERT_TRUE(handle);
    auto render = talker(100 * kFrame, 1, 4000);
    const auto untouched = render;
    auto capture = talker(100 * kFrame, 2, 4000);
    for (std::size_t at = 0; at < render.size(); at += kFrame) {
        ASSERT_EQ(sivo_aec_process_render(handle.get(), render.data() + at), 0) << at / kFrame;
        ASSERT_EQ(sivo_aec_process_capture(handle.get(), capture.data() + at), 0) << at / kFrame;
    }
    EXPECT_EQ(render, untouched);
}

TEST(SivoAec, AnEchoTwentyMillisecondsLateIsReducedByTenDecibels) {
    const std::size_t seconds = 8, samples = seconds * kRate, lag = kRate / 50;  // 20 ms
    auto render = talker(samples, 7, 6000);
    std::vector<int16_t> capture(samples, 0);
    for (std::size_t i = lag; i < samples; ++i) capture[i] = static_cast<int16_t>(render[i - lag] / 2);  // -6 dB

    auto out = cancel(render, capture);
    // After five seconds of adaptation.
    const std::size_t from = 5 * kRate;
    double reduction = decibels(energy(capture, from, samples) / std::max(energy(out, from, samples), 1e-9));
    RecordProperty("reductionDecibels", std::to_string(reduction));
    EXPECT_GE(reduction, 10.0);
}

TEST(SivoAec, ANearEndTalkerAloneKeepsItsLevel) {
    const std::size_t samples = 6 * kRate;
    std::vector<int16_t> render(samples, 0);
    auto capture = talker(samples, 11, 5000);

    auto out = cancel(render, capture);
    const std::size_t from = 1 * kRate;
    double change = decibels(energy(out, from, samples) / energy(capture, from, samples));
    RecordProperty("levelChangeDecibels", std::to_string(change));
    EXPECT_LE(std::abs(change), 1.0);
}

}  // namespace
