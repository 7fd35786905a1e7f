#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/keys/VoiceEscapeFilter.h"
#include "platform/base/MainLoop.h"
#include "platform/desktop/InputEvent.h"
#include "platform/desktop/InputRouter.h"
#include "shell/ports/VoiceEscapeGuard.h"

namespace sivo::voice {

// Lets Escape cancel a voice utterance wherever the keyboard focus is, without the
// Escape reaching the frontmost application: for the length of a voice session
// Escape is grabbed and an active tap at the head of the session's event stream
// swallows the Escape press, its repeats and its release, and reports the press once. Other keys pass. The tap
// stays after the session until the release of an Escape that is still held, at
// most kDrainSeconds. One per process, installed as the voice Escape guard.
class VoiceEscapeGuard final : public sivo::VoiceEscapeGuard {
public:
    static constexpr std::uint16_t kEscapeKeyCode = 53;
    static constexpr double kDrainSeconds = 2;

    VoiceEscapeGuard();
    ~VoiceEscapeGuard() override;
    VoiceEscapeGuard(const VoiceEscapeGuard&) = delete;
    VoiceEscapeGuard& operator=(const VoiceEscapeGuard&) = delete;

    // Arms the guard for a new session; without accessibility trust the session runs
    // without a tap, and the system's prompt is asked for once per guard.
    void begin(std::function<void()> onEscape) override;
    // Disarms: the tap goes now, or once the held Escape is released.
    void end() override;

    const VoiceEscapeFilter& filter() const { return filter_; }
    bool hasTap() const { return tap_ != nullptr; }
    bool grabsEscape() const { return escapeGrab_ != nullptr; }
    bool prompted() const { return prompted_; }
    bool hasPendingDrain() const { return drainTimer_.isActive(); }

private:
    bool shouldSwallow(std::uint32_t type, const InputEvent& event);
    void teardown();

    std::shared_ptr<EventTap> tap_;
    std::shared_ptr<InputRouter::KeyGrab> escapeGrab_;  // held exactly as long as the tap
    std::function<void()> onEscape_;
    VoiceEscapeFilter filter_;
    bool prompted_ = false;
    // The drain's timer, kept so that a new session or a teardown stops it.
    LoopHandle drainTimer_;
    std::shared_ptr<VoiceEscapeGuard*> self_;  // weak handle for the tap and the timer
};

}  // namespace sivo::voice
