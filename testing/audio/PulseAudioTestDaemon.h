#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sivo::testing {

// A PulseAudio daemon of one test's own: its socket and state live in a fresh
// temporary folder, it has two null sinks, "speakers" (the computer's audio, its
// monitor "speakers.monitor") and "mic" (whatever is played into it comes out of
// "mic.monitor", the default source, as a microphone would hear it), both 48 kHz
// float stereo. Started in the constructor, ended by its process id in the
// destructor. useAsServer() points libpulse at it for the rest of the test.
class PulseAudioTestDaemon {
public:
    static constexpr int sampleRate = 48000;
    static constexpr int channels = 2;

    PulseAudioTestDaemon();
    ~PulseAudioTestDaemon();
    PulseAudioTestDaemon(const PulseAudioTestDaemon&) = delete;
    PulseAudioTestDaemon& operator=(const PulseAudioTestDaemon&) = delete;

    bool running() const { return pid_ > 0 && ready_; }
    pid_t pid() const { return pid_; }
    // "unix:/tmp/.../native".
    std::string serverAddress() const;

    // Sets PULSE_SERVER to this daemon (the previous value returns in the destructor).
    void useAsServer();

    // Plays interleaved 48 kHz float stereo frames into `sink` and waits until they
    // have been played. False when the daemon refused.
    bool play(const std::string& sink, const std::vector<float>& frames) const;

private:
    std::filesystem::path folder_;
    pid_t pid_ = -1;
    bool ready_ = false;
    bool serverSet_ = false;
    std::optional<std::string> previousServer_;
};

}  // namespace sivo::testing
