#pragma once

#include <chrono>
#include <string>

#include "shell/ports/PortSlot.h"

namespace sivo {

// The small chip at the corner of the screen that shows a recording's source and
// time and flashes the meeting messages. This base shows nothing: the working
// panel is installed with setShared()
// (tests install doubles the same way).
class MeetingChipPanel : public SharedPort<MeetingChipPanel> {
public:
    virtual ~MeetingChipPanel() = default;

    // Shows `text` until told otherwise, with the red recording dot when `dot`.
    virtual void show(const std::string& text, bool dot) {
        (void)text;
        (void)dot;
    }
    // Shows `text` without the dot and hides it after `duration`.
    virtual void flash(const std::string& text, std::chrono::milliseconds duration) {
        (void)text;
        (void)duration;
    }
    virtual void hide() {}
};

}  // namespace sivo
