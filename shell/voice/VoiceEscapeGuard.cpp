#include "shell/voice/VoiceEscapeGuard.h"

#include "platform/desktop/AccessibilityTrust.h"

namespace sivo::voice {

VoiceEscapeGuard::VoiceEscapeGuard() : self_(std::make_shared<VoiceEscapeGuard*>(this)) {}

VoiceEscapeGuard::~VoiceEscapeGuard() {
    self_.reset();
    teardown();
}

void VoiceEscapeGuard::begin(std::function<void()> onEscape) {
    onEscape_ = std::move(onEscape);
    filter_.sessionBegan();
    // A drain still waiting belongs to the session before: it must not take the
    // tap from this one.
    drainTimer_.cancel();
    // A tap left draining from the session before serves this one.
    if (tap_) return;
    auto& trust = AccessibilityTrust::shared();
    if (trust.isTrusted()) {
        std::weak_ptr<VoiceEscapeGuard*> weak = self_;
        auto& router = InputRouter::shared();
        tap_ = router.createTap(TapPlacement::headInsert, TapOptions::defaultTap,
                                eventMaskBit(event_type::keyDown) | eventMaskBit(event_type::keyUp),
                                [weak](std::uint32_t type, InputEvent& event) {
                                    auto self = weak.lock();
                                    if (!self) return TapDisposition::pass;
                                    return (*self)->shouldSwallow(type, event) ? TapDisposition::drop
                                                                               : TapDisposition::pass;
                                });
        // A desktop that cannot drop an event from its stream keeps Escape from the
        // application by the grab.
        if (tap_) escapeGrab_ = router.grabKey(kEscapeKeyCode);
        return;
    }
    if (prompted_) return;
    prompted_ = true;
    trust.isTrustedWithOptions(true);
}

void VoiceEscapeGuard::end() {
    onEscape_ = nullptr;
    if (!tap_) return;
    if (filter_.sessionEnded() == VoiceEscapeFilter::EndDisposition::teardownNow) {
        teardown();
        return;
    }
    drainTimer_.cancel();
    std::weak_ptr<VoiceEscapeGuard*> weak = self_;
    drainTimer_ = MainLoop::main().postAfter(kDrainSeconds, [weak] {
        auto self = weak.lock();
        if (!self) return;
        VoiceEscapeGuard& guard = **self;
        guard.drainTimer_ = LoopHandle();
        if (guard.filter_.isDraining()) guard.teardown();
    });
}

bool VoiceEscapeGuard::shouldSwallow(std::uint32_t type, const InputEvent& event) {
    if (type == event_type::keyDown || type == event_type::keyUp) {
        if (event.keyCode() != kEscapeKeyCode) return false;
        if (type == event_type::keyDown) {
            switch (filter_.keyDown()) {
                case VoiceEscapeFilter::KeyDownAction::pass: return false;
                case VoiceEscapeFilter::KeyDownAction::swallow: return true;
                case VoiceEscapeFilter::KeyDownAction::swallowAndCancel: {
                    // The callback may end the session (and so this tap) at once.
                    if (auto report = onEscape_) report();
                    return true;
                }
            }
            return false;
        }
        switch (filter_.keyUp()) {
            case VoiceEscapeFilter::KeyUpAction::pass: return false;
            case VoiceEscapeFilter::KeyUpAction::swallow: return true;
            case VoiceEscapeFilter::KeyUpAction::swallowAndTeardown:
                // Inside this tap's own callback: the stream takes the tap away only
                // once this event has been dispatched.
                teardown();
                return true;
        }
        return false;
    }
    if (type == event_type::tapDisabledByTimeout || type == event_type::tapDisabledByUserInput) {
        if (tap_) tap_->setEnabled(true);
        return false;
    }
    return false;
}

void VoiceEscapeGuard::teardown() {
    filter_.reset();
    drainTimer_.cancel();
    if (tap_) {
        tap_->setEnabled(false);
        tap_->invalidate();
    }
    tap_ = nullptr;
    escapeGrab_ = nullptr;
}

}  // namespace sivo::voice
