#include "platform/audio/SyntheticAudioSource.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "platform/audio/AudioCapture.h"
#include "platform/audio/HostTime.h"

namespace sivo {
namespace {

std::optional<double> number(std::string_view text) {
    std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    if (copy.empty() || end != copy.c_str() + copy.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// A square wave's RMS is its peak; a sine needs a peak √2 higher.
double peakForRMS(SyntheticAudioSource::Wave wave, double dBFS) {
    const double rms = std::pow(10.0, dBFS / 20);
    return std::min(1.0, wave == SyntheticAudioSource::Wave::sine ? rms * std::numbers::sqrt2 : rms);
}

void sleepUntil(std::uint64_t hostTime) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(hostTime / HostTime::ticksPerSecond);
    ts.tv_nsec = static_cast<long>(hostTime % HostTime::ticksPerSecond);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

}  // namespace

std::optional<SyntheticAudioSource::Signal> SyntheticAudioSource::Signal::parse(std::string_view spec) {
    Signal signal;
    bool first = true;
    while (true) {
        const std::size_t colon = spec.find(':');
        const std::string_view token = spec.substr(0, colon);
        if (first) {
            if (token == "sine")
                signal.wave = Wave::sine;
            else if (token == "square")
                signal.wave = Wave::square;
            else if (token == "silence")
                signal.wave = Wave::silence;
            else if (token == "none")
                signal.present = false;
            else
                return std::nullopt;
            first = false;
        } else if (token == "fast") {
            signal.fast = true;
        } else if (token == "notime") {
            signal.hostTimes = false;
        } else {
            const std::size_t eq = token.find('=');
            if (eq == std::string_view::npos) return std::nullopt;
            const std::string_view key = token.substr(0, eq);
            const std::string_view value = token.substr(eq + 1);
            if (key == "format") {
                if (value == "float")
                    signal.sampleType = SampleType::float32;
                else if (value == "int16")
                    signal.sampleType = SampleType::int16;
                else
                    return std::nullopt;
            } else {
                const auto n = number(value);
                if (!n) return std::nullopt;
                if (key == "freq" && *n >= 0)
                    signal.frequency = *n;
                else if (key == "amp" && *n >= 0 && *n <= 1)
                    signal.amplitude = *n;
                else if (key == "rms" && *n <= 0)
                    signal.amplitude = peakForRMS(signal.wave, *n);
                else if (key == "rate" && *n >= 0 && *n <= 1'000'000)
                    signal.sampleRate = *n;
                else if (key == "channels" && *n >= 1 && *n <= 8 && *n == std::floor(*n))
                    signal.channels = static_cast<int>(*n);
                else if (key == "seconds" && *n >= 0)
                    signal.seconds = *n;
                else if (key == "block" && *n >= 1 && *n <= 65536 && *n == std::floor(*n))
                    signal.blockFrames = static_cast<std::size_t>(*n);
                else
                    return std::nullopt;
            }
        }
        if (colon == std::string_view::npos) break;
        spec.remove_prefix(colon + 1);
    }
    return signal;
}

Result<CaptureFormat> SyntheticAudioSource::open() {
    if (!signal_.present) return AudioCapture::noMicrophone();
    return CaptureFormat{signal_.sampleRate, signal_.channels, signal_.sampleType};
}

double SyntheticAudioSource::sampleAt(std::uint64_t frame) const {
    if (signal_.wave == Wave::silence || !(signal_.sampleRate > 0)) return 0;
    const double phase = std::fmod(static_cast<double>(frame) * signal_.frequency / signal_.sampleRate, 1.0);
    if (signal_.wave == Wave::square) return phase < 0.5 ? signal_.amplitude : -signal_.amplitude;
    return signal_.amplitude * std::sin(2 * std::numbers::pi * phase);
}

Result<void> SyntheticAudioSource::start(FrameSink& sink) {
    stop();
    if (!signal_.present || !(signal_.sampleRate > 0)) return Error{"audio", 1, "合成音源没有可用的格式"};
    stopping_ = false;
    thread_ = std::thread([this, &sink] { run(sink); });
    return {};
}

void SyntheticAudioSource::stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
}

void SyntheticAudioSource::run(FrameSink& sink) {
    const std::size_t channels = static_cast<std::size_t>(signal_.channels);
    const std::size_t block = signal_.blockFrames;
    const std::size_t bytesPerFrame =
        CaptureFormat{signal_.sampleRate, signal_.channels, signal_.sampleType}.bytesPerFrame();
    std::vector<std::uint8_t> bytes(block * bytesPerFrame);
    const std::optional<std::uint64_t> total =
        signal_.seconds ? std::optional<std::uint64_t>(
                              static_cast<std::uint64_t>(std::llround(*signal_.seconds * signal_.sampleRate)))
                        : std::nullopt;
    const std::uint64_t startTime = HostTime::now();
    std::uint64_t frame = 0;
    while (!stopping_.load(std::memory_order_relaxed)) {
        if (total && frame >= *total) break;
        const std::size_t n = total ? static_cast<std::size_t>(std::min<std::uint64_t>(block, *total - frame)) : block;
        for (std::size_t i = 0; i < n; ++i) {
            const double value = sampleAt(frame + i);
            for (std::size_t c = 0; c < channels; ++c) {
                const std::size_t at = (i * channels + c);
                if (signal_.sampleType == SampleType::float32) {
                    reinterpret_cast<float*>(bytes.data())[at] = static_cast<float>(value);
                } else {
                    reinterpret_cast<std::int16_t*>(bytes.data())[at] =
                        static_cast<std::int16_t>(std::clamp(std::lround(value * 32767.0), -32768L, 32767L));
                }
            }
        }
        const std::uint64_t blockTime = startTime + HostTime::ticksForFrames(frame, signal_.sampleRate);
        if (!signal_.fast) {
            // A device hands over a block once it has been captured.
            sleepUntil(startTime + HostTime::ticksForFrames(frame + n, signal_.sampleRate));
            if (stopping_.load(std::memory_order_relaxed)) break;
            sink.write(bytes.data(), n, signal_.hostTimes ? std::optional(blockTime) : std::nullopt);
        } else {
            // Unpaced: wait for room instead of losing frames.
            std::size_t written = 0;
            while (written < n && !stopping_.load(std::memory_order_relaxed)) {
                const std::uint64_t t = blockTime + HostTime::ticksForFrames(written, signal_.sampleRate);
                written += sink.write(bytes.data() + written * bytesPerFrame, n - written,
                                      signal_.hostTimes ? std::optional(t) : std::nullopt);
                if (written < n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        frame += n;
    }
    if (!stopping_.load(std::memory_order_relaxed)) sink.finish();
}

}  // namespace sivo
