#pragma once

#include <functional>

#include "shell/ports/PortSlot.h"

namespace sivo {

// The system-wide Escape guard of a dictation. The voice subsystem installs the
// working guard with setShared(); this base does nothing.
class VoiceEscapeGuard : public SharedPort<VoiceEscapeGuard> {
public:
    virtual ~VoiceEscapeGuard() = default;
    virtual void begin(std::function<void()> onEscape) { (void)onEscape; }
    virtual void end() {}
};

}  // namespace sivo
