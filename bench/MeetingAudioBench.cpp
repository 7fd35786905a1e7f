// Meeting audio after a recording: echo cancellation of one hour through
// MeetingAEC (files in, file out) against the same canceller calls on samples in
// memory; compression of that hour to M4A; SHA-256 of a 100 MiB stem through
// MeetingAudioFiles against one EVP digest of the same bytes in memory. Each case
// reports how many times faster than real time it runs and the ratio to its bare
// side. SIVO_BENCH_MEETING_SECONDS shortens the hour.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "aec/sivo_aec.h"
#include "platform/audio/AudioFile.h"
#include "shell/meeting/MeetingAEC.h"
#include "shell/meeting/MeetingAudioFiles.h"
#include "testing/doubles/TempFolder.h"
#include "testing/doubles/TestFiles.h"
#include "BenchSmoke.h"

namespace {

namespace fs = std::filesystem;
using sivo::testing::TempFolder;

double meetingSeconds() {
    const char* value = std::getenv("SIVO_BENCH_MEETING_SECONDS");
    return value ? std::max(1.0, std::atof(value)) : 3600.0;
}

// One meeting's tracks: the far end talks, the microphone hears it 20 ms late at
// half level over a quieter near-end talker. Written once per process.
struct Meeting {
    TempFolder folder;
    fs::path render = folder.path() / "system-audio.caf";
    fs::path capture = folder.path() / "microphone.caf";
    std::vector<std::int16_t> far, near;
    double seconds = meetingSeconds();

    Meeting() {
        const auto frames = static_cast<std::size_t>(seconds * 48000);
        far.resize(frames);
        near.resize(frames);
        std::mt19937 random(5);
        std::normal_distribution<double> noise(0, 1);
        double a = 0, b = 0;
        for (std::size_t i = 0; i < frames; ++i) {
            a = 0.6 * a + 0.4 * noise(random);
            b = 0.6 * b + 0.4 * noise(random);
            far[i] = static_cast<std::int16_t>(std::clamp(a * 5000, -32000.0, 32000.0));
            const double echo = i >= 960 ? far[i - 960] / 2.0 : 0;
            near[i] = static_cast<std::int16_t>(std::clamp(echo + b * 1500, -32000.0, 32000.0));
        }
        write(render, far);
        write(capture, near);
    }
    static void write(const fs::path& path, const std::vector<std::int16_t>& samples) {
        auto file = sivo::AudioFile::createForWriting(path, {48000, 1, false});
        if (!file || !file->write(samples.data(), static_cast<std::int64_t>(samples.size())) || !file->close()) {
            std::abort();
        }
    }
    static Meeting& shared() {
        static Meeting meeting;
        return meeting;
    }
};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The canceller's calls alone, frame by frame over the samples in memory.
void bareCancellation(const Meeting& meeting) {
    aec_handle* handle = sivo_aec_create();
    std::int16_t render[SIVO_AEC_FRAME_SAMPLES], capture[SIVO_AEC_FRAME_SAMPLES];
    std::vector<std::int16_t> out(meeting.near.size());
    for (std::size_t at = 0; at + SIVO_AEC_FRAME_SAMPLES <= meeting.near.size(); at += SIVO_AEC_FRAME_SAMPLES) {
        std::copy_n(meeting.far.data() + at, SIVO_AEC_FRAME_SAMPLES, render);
        std::copy_n(meeting.near.data() + at, SIVO_AEC_FRAME_SAMPLES, capture);
        if (sivo_aec_process_render(handle, render) != 0 || sivo_aec_process_capture(handle, capture) != 0)
            std::abort();
        std::copy_n(capture, SIVO_AEC_FRAME_SAMPLES, out.data() + at);
    }
    benchmark::DoNotOptimize(out.data());
    sivo_aec_destroy(handle);
}

void BM_EchoCancellationOverBareSideBySide(benchmark::State& state) {
    Meeting& meeting = Meeting::shared();
    const fs::path output = meeting.folder.path() / "microphone-aec.caf";
    double ours = 0, bare = 0;
    bool oursFirst = false;
    for (auto _ : state) {
        // Turn about, so neither side always runs on a warmer machine.
        oursFirst = !oursFirst;
        for (int side = 0; side < 2; ++side) {
            const auto start = std::chrono::steady_clock::now();
            if ((side == 0) == oursFirst) {
                if (!sivo::MeetingAEC::process(meeting.render, meeting.capture, output))
                    state.SkipWithError("AEC failed");
                ours += secondsSince(start);
            } else {
                bareCancellation(meeting);
                bare += secondsSince(start);
            }
        }
    }
    const double audio = meeting.seconds * double(state.iterations());
    state.counters["ratio"] = ours / bare;
    state.counters["ours_x_realtime"] = audio / ours;
    state.counters["bare_x_realtime"] = audio / bare;
}
BENCHMARK(BM_EchoCancellationOverBareSideBySide)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(sivo::bench::iterations(2));

void BM_M4AEncode(benchmark::State& state) {
    Meeting& meeting = Meeting::shared();
    const fs::path stem = meeting.folder.path() / "麦克风.m4a";
    double took = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!sivo::MeetingAudioFiles::encodeM4A(meeting.capture, stem)) state.SkipWithError("encode failed");
        took += secondsSince(start);
    }
    state.counters["x_realtime"] = meeting.seconds * double(state.iterations()) / took;
    state.counters["stem_MB"] = double(fs::file_size(stem)) / 1e6;
}
BENCHMARK(BM_M4AEncode)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(sivo::bench::iterations(1));

void BM_SHA256OverBareEVPSideBySide(benchmark::State& state) {
    TempFolder folder;
    const fs::path file = folder.path() / "stem.m4a";
    std::string bytes(100 << 20, '\0');
    std::mt19937_64 random(9);
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        const auto word = random();
        std::memcpy(bytes.data() + i, &word, 8);
    }
    sivo::testing::writeFile(file, bytes);
    double ours = 0, bare = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto digest = sivo::MeetingAudioFiles::sha256(file);
        ours += secondsSince(start);
        benchmark::DoNotOptimize(digest);
        start = std::chrono::steady_clock::now();
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_Digest(bytes.data(), bytes.size(), out, &length, EVP_sha256(), nullptr);
        bare += secondsSince(start);
        benchmark::DoNotOptimize(out);
    }
    // The share of the bare digest's speed that the file walk keeps.
    state.counters["speed_of_bare"] = bare / ours;
    state.counters["ours_MB_per_s"] = 104.8576 * double(state.iterations()) / ours;
}
BENCHMARK(BM_SHA256OverBareEVPSideBySide)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(sivo::bench::iterations(10));

}  // namespace
