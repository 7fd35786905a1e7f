#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/prefs/DebugTrace.h"
#include "platform/audio/AudioSourceSpec.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Paths.h"
#include "shell/voice/CloudVoiceInputCoordinator.h"
#include "testing/audio/ScriptedMicrophoneAuthorization.h"
#include "testing/gateway/TestGateway.h"

namespace sivo::voicetest {

inline const char* phaseName(VoicePhase phase) {
    switch (phase) {
        case VoicePhase::recording: return "recording";
        case VoicePhase::transcribing: return "transcribing";
        case VoicePhase::polishing: return "polishing";
        case VoicePhase::translating: return "translating";
    }
    return "?";
}

// Every callback of a coordinator, in order, as "kind:text" (levels apart).
struct Heard {
    std::vector<std::string> events;
    std::vector<float> levels;

    void attach(VoiceInputCoordinator& voice) {
        voice.onDraft = [this](const std::string& t) { events.push_back("draft:" + t); };
        voice.onFinal = [this](const std::string& raw, const std::string& final) {
            events.push_back("final:" + raw + "|" + final);
        };
        voice.onError = [this](const std::string& t) { events.push_back("error:" + t); };
        voice.onPhase = [this](VoicePhase p) { events.push_back(std::string("phase:") + phaseName(p)); };
        voice.onCapacityNotice = [this](const std::string& t) { events.push_back("notice:" + t); };
        voice.onLevel = [this](float level) { levels.push_back(level); };
    }
    bool has(const std::string& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }
    std::size_t count(const std::string& event) const {
        return static_cast<std::size_t>(std::count(events.begin(), events.end(), event));
    }
};

// A temporary home with its data folder (the debug log needs it), a manual main
// loop, and the platform's microphone authority replaced by a scripted one.
class VoiceTestBase : public ::testing::Test {
protected:
    VoiceTestBase() : scope_(loop_), authorityScope_(authority_) {
        std::error_code error;
        paths::ensureDataFolder(error);
    }

    static AudioCapture::SourceFactory source(std::string spec) {
        return [spec] { return AudioSourceSpec::make(spec); };
    }

    // Runs the loop in real time until `done` (audio and gateway work on threads).
    bool runUntil(const std::function<bool()>& done, double seconds = 10) { return loop_.runUntil(done, seconds); }

    // Runs the loop and checks `done` every few milliseconds, for conditions that
    // change outside the loop (a server's state).
    bool pollUntil(const std::function<bool()>& done, double seconds = 10) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (true) {
            loop_.runUntilIdle();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Waits, without running the loop, until the capture holds `bytes`.
    static bool waitForBytes(const CloudVoiceInputCoordinator& voice, std::size_t bytes, double seconds = 10) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (voice.capturedByteCount() < bytes) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    static std::string debugLog() { return AtomicFile::read(DebugTrace::url()).value_or(""); }

    testing::TemporaryHome home_;
    ManualMainLoop loop_;
    ScopedMainLoop scope_;
    std::shared_ptr<testing::ScriptedMicrophoneAuthorization> authority_ =
        std::make_shared<testing::ScriptedMicrophoneAuthorization>();
    testing::ScopedMicrophoneAuthorization authorityScope_;
    Heard heard_;
};

}  // namespace sivo::voicetest
