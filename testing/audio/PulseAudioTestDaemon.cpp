#include "testing/audio/PulseAudioTestDaemon.h"

#include <pulse/error.h>
#include <pulse/simple.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

extern char** environ;

namespace sivo::testing {
namespace {

bool canConnect(const std::string& server) {
    pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, PulseAudioTestDaemon::sampleRate, PulseAudioTestDaemon::channels};
    int error = 0;
    pa_simple* probe = pa_simple_new(server.c_str(), "sivo-test", PA_STREAM_PLAYBACK, "speakers", "probe", &spec,
                                     nullptr, nullptr, &error);
    if (!probe) return false;
    pa_simple_free(probe);
    return true;
}

}  // namespace

PulseAudioTestDaemon::PulseAudioTestDaemon() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sivo-pulse-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return;
    folder_ = pattern;
    std::filesystem::create_directories(folder_ / "runtime");
    {
        std::ofstream conf(folder_ / "daemon.pa");
        conf << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << (folder_ / "native").string()
             << "\n"
             << "load-module module-null-sink sink_name=speakers rate=48000 channels=2 format=float32le\n"
             << "load-module module-null-sink sink_name=mic rate=48000 channels=2 format=float32le\n"
             << "set-default-sink speakers\n"
             << "set-default-source mic.monitor\n";
    }
    // The daemon keeps its state and cookie under HOME and its runtime folder;
    // both point into the test's folder.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        if (entry.starts_with("HOME=") || entry.starts_with("XDG_RUNTIME_DIR=") || entry.starts_with("PULSE_"))
            continue;
        env.push_back(entry);
    }
    env.push_back("HOME=" + folder_.string());
    env.push_back("XDG_RUNTIME_DIR=" + (folder_ / "runtime").string());
    env.push_back("PULSE_RUNTIME_PATH=" + (folder_ / "runtime").string());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> args = {"pulseaudio",
                                     "-n",
                                     "-F",
                                     (folder_ / "daemon.pa").string(),
                                     "--daemonize=no",
                                     "--exit-idle-time=-1",
                                     "--use-pid-file=no",
                                     "--disallow-exit",
                                     "--log-target=file:" + (folder_ / "log.txt").string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    if (posix_spawnp(&child, "pulseaudio", nullptr, nullptr, argv.data(), envp.data()) != 0) return;
    pid_ = child;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;  // it died
            return;
        }
        if (std::filesystem::exists(folder_ / "native") && canConnect(serverAddress())) {
            ready_ = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

PulseAudioTestDaemon::~PulseAudioTestDaemon() {
    if (serverSet_) {
        if (previousServer_) {
            setenv("PULSE_SERVER", previousServer_->c_str(), 1);
        } else {
            unsetenv("PULSE_SERVER");
        }
    }
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

std::string PulseAudioTestDaemon::serverAddress() const { return "unix:" + (folder_ / "native").string(); }

void PulseAudioTestDaemon::useAsServer() {
    if (!serverSet_) {
        if (const char* previous = getenv("PULSE_SERVER")) previousServer_ = previous;
        serverSet_ = true;
    }
    setenv("PULSE_SERVER", serverAddress().c_str(), 1);
}

bool PulseAudioTestDaemon::play(const std::string& sink, const std::vector<float>& frames) const {
    pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, sampleRate, channels};
    int error = 0;
    pa_simple* stream = pa_simple_new(serverAddress().c_str(), "sivo-test", PA_STREAM_PLAYBACK, sink.c_str(),
                                      "test tone", &spec, nullptr, nullptr, &error);
    if (!stream) return false;
    bool ok = pa_simple_write(stream, frames.data(), frames.size() * sizeof(float), &error) == 0 &&
              pa_simple_drain(stream, &error) == 0;
    pa_simple_free(stream);
    return ok;
}

}  // namespace sivo::testing
