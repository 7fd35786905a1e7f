#pragma once

#include "shell/ports/PortSlot.h"

namespace sivo {

// The meeting's global hot key. The meeting subsystem installs the working centre
// with setShared(); this base registers nothing.
class MeetingHotkeyCenter : public SharedPort<MeetingHotkeyCenter> {
public:
    virtual ~MeetingHotkeyCenter() = default;
    virtual void start() {}
};

}  // namespace sivo
