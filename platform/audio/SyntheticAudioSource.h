#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/audio/AudioSource.h"

namespace sivo {

// A generated signal in place of a microphone: a sine, a square wave or silence,
// at any rate, as float or 16-bit samples, on one or two (or more) channels. It is
// paced like a device (one block every block's duration) or as fast as the reader
// takes it.
class SyntheticAudioSource final : public AudioSource {
public:
    enum class Wave { sine, square, silence };

    struct Signal {
        Wave wave = Wave::sine;
        double frequency = 440;
        double amplitude = 0.5;  // peak, full scale = 1
        double sampleRate = 48000;
        int channels = 1;
        SampleType sampleType = SampleType::float32;
        std::optional<double> seconds;  // then the stream ends; nothing: endless
        bool fast = false;              // not paced: every frame as soon as there is room
        bool hostTimes = true;          // blocks carry host times
        bool present = true;            // false: there is no input at all
        std::size_t blockFrames = 1024;

        // "sine", "square", "silence" or "none", then ":"-separated options:
        // freq=HZ, amp=PEAK, rms=DBFS (the peak that gives this RMS), rate=HZ,
        // channels=N, format=float|int16, seconds=S, block=FRAMES, fast, notime.
        static std::optional<Signal> parse(std::string_view spec);
    };

    explicit SyntheticAudioSource(Signal signal) : signal_(signal) {}
    ~SyntheticAudioSource() override { stop(); }

    Result<CaptureFormat> open() override;
    Result<void> start(FrameSink& sink) override;
    void stop() override;

    // Sample `frame` of the signal, before conversion to the sample type.
    double sampleAt(std::uint64_t frame) const;

private:
    void run(FrameSink& sink);

    Signal signal_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
};

}  // namespace sivo
