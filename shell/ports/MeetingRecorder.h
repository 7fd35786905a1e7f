#pragma once

#include <string>

#include "shell/ports/PortSlot.h"

namespace sivo {

// The meeting recorder as the input menu sees it. The meeting subsystem installs
// the working recorder with setShared(); this base is always idle.
class MeetingRecorder : public SharedPort<MeetingRecorder> {
public:
    virtual ~MeetingRecorder() = default;
    virtual std::string menuTitle() const { return "开始会议录音…"; }
    virtual void toggle() {}
    virtual void openFolder() {}
};

}  // namespace sivo
