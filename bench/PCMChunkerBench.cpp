// Converting one hour of 48 kHz float stereo microphone audio to 16 kHz mono
// 16-bit in 4096-frame tap buffers: PCMChunker against bare swr_convert calls on
// the same buffers with the same resampler settings (same matrix, same output
// room, no flush). Both are reported as multiples of real time; the side-by-side
// case runs the two on each tap buffer in turn and reports their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "platform/audio/PCMChunker.h"
#include "BenchSmoke.h"

namespace {

using namespace sivo;

constexpr std::size_t kTap = 4096;
constexpr double kRate = 48000;
// An hour; a token run (CI) takes one minute.
const int kMinutes = sivo::bench::smoke() ? 1 : 60;
const CaptureFormat kFormat{kRate, 2, SampleType::float32};

// One minute of a voice-like signal: two tones and a little noise.
const std::vector<float>& minute() {
    static const std::vector<float> samples = [] {
        std::vector<float> s(static_cast<std::size_t>(kRate) * 60 * 2);
        std::mt19937 random(7);
        std::normal_distribution<float> noise(0, 0.01f);
        for (std::size_t i = 0; i < s.size() / 2; ++i) {
            const double t = double(i) / kRate;
            const float v = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 220 * t) +
                                               0.1 * std::sin(2 * std::numbers::pi * 1330 * t));
            s[2 * i] = v + noise(random);
            s[2 * i + 1] = v + noise(random);
        }
        return s;
    }();
    return samples;
}

SwrContext* bareConverter() {
    AVChannelLayout in{}, out{};
    av_channel_layout_default(&in, 2);
    av_channel_layout_default(&out, 1);
    SwrContext* swr = nullptr;
    swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_S16, 16000, &in, AV_SAMPLE_FMT_FLT, 48000, 0, nullptr);
    const double matrix[2] = {0.5, 0.5};
    swr_set_matrix(swr, matrix, 2);
    swr_init(swr);
    return swr;
}

std::size_t minuteThroughChunker(PCMChunker& chunker) {
    const auto& s = minute();
    const std::size_t frames = s.size() / 2;
    std::size_t out = 0;
    for (std::size_t at = 0; at < frames; at += kTap) {
        const std::size_t n = std::min(kTap, frames - at);
        auto pcm = chunker.chunk({kFormat, s.data() + at * 2, n, {}});
        if (pcm) out += pcm->size();
        benchmark::DoNotOptimize(pcm);
    }
    return out;
}

std::size_t minuteThroughSwr(SwrContext* swr, std::vector<std::uint8_t>& room) {
    const auto& s = minute();
    const std::size_t frames = s.size() / 2;
    std::size_t out = 0;
    for (std::size_t at = 0; at < frames; at += kTap) {
        const int n = static_cast<int>(std::min(kTap, frames - at));
        const int capacity = n / 3 + 16;
        std::uint8_t* outPlanes[1] = {room.data()};
        const std::uint8_t* inPlanes[1] = {reinterpret_cast<const std::uint8_t*>(s.data() + at * 2)};
        const int got = swr_convert(swr, outPlanes, capacity, inPlanes, n);
        if (got > 0) out += static_cast<std::size_t>(got) * 2;
        benchmark::DoNotOptimize(room.data());
    }
    return out;
}

void BM_OneHourPCMChunker(benchmark::State& state) {
    minute();
    for (auto _ : state) {
        auto chunker = PCMChunker::make(kFormat, 16000);
        std::size_t bytes = 0;
        for (int m = 0; m < kMinutes; ++m) bytes += minuteThroughChunker(*chunker);
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["audio_seconds"] =
        benchmark::Counter(double(kMinutes) * 60 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OneHourPCMChunker)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OneHourBareSwrConvert(benchmark::State& state) {
    minute();
    std::vector<std::uint8_t> room((kTap / 3 + 16) * 2);
    for (auto _ : state) {
        SwrContext* swr = bareConverter();
        std::size_t bytes = 0;
        for (int m = 0; m < kMinutes; ++m) bytes += minuteThroughSwr(swr, room);
        benchmark::DoNotOptimize(bytes);
        swr_free(&swr);
    }
    state.counters["audio_seconds"] =
        benchmark::Counter(double(kMinutes) * 60 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OneHourBareSwrConvert)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each tap buffer goes through both, one right after the other and in turns
// first, so that the load of a busy machine falls on both alike; the counter is
// chunker time over bare time.
void BM_ChunkerOverBareSideBySide(benchmark::State& state) {
    const auto& s = minute();
    const std::size_t frames = s.size() / 2;
    std::vector<std::uint8_t> room((kTap / 3 + 16) * 2);
    double chunkerSeconds = 0, bareSeconds = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        auto chunker = PCMChunker::make(kFormat, 16000);
        SwrContext* swr = bareConverter();
        bool chunkerFirst = true;
        for (int m = 0; m < kMinutes; ++m) {
            for (std::size_t at = 0; at < frames; at += kTap) {
                const std::size_t n = std::min(kTap, frames - at);
                const float* input = s.data() + at * 2;
                auto viaChunker = [&] {
                    const auto start = Clock::now();
                    auto pcm = chunker->chunk({kFormat, input, n, {}});
                    benchmark::DoNotOptimize(pcm);
                    chunkerSeconds += std::chrono::duration<double>(Clock::now() - start).count();
                };
                auto viaSwr = [&] {
                    const auto start = Clock::now();
                    std::uint8_t* outPlanes[1] = {room.data()};
                    const std::uint8_t* inPlanes[1] = {reinterpret_cast<const std::uint8_t*>(input)};
                    benchmark::DoNotOptimize(
                        swr_convert(swr, outPlanes, static_cast<int>(n) / 3 + 16, inPlanes, static_cast<int>(n)));
                    bareSeconds += std::chrono::duration<double>(Clock::now() - start).count();
                };
                if (chunkerFirst) {
                    viaChunker();
                    viaSwr();
                } else {
                    viaSwr();
                    viaChunker();
                }
                chunkerFirst = !chunkerFirst;
            }
        }
        swr_free(&swr);
    }
    state.counters["ratio"] = chunkerSeconds / bareSeconds;
    state.counters["chunker_x_realtime"] = double(kMinutes) * 60 * double(state.iterations()) / chunkerSeconds;
    state.counters["bare_x_realtime"] = double(kMinutes) * 60 * double(state.iterations()) / bareSeconds;
}
BENCHMARK(BM_ChunkerOverBareSideBySide)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(sivo::bench::iterations(3));

}  // namespace
