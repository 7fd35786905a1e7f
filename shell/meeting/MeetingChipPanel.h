#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace sivo {

// The small chip at the corner of the screen that shows a recording's source and
// time and flashes the meeting messages. This base shows nothing: the working
// panel is installed with setShared().
class MeetingChipPanel {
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

    static MeetingChipPanel& shared() { return *slot(); }
    static void setShared(std::shared_ptr<MeetingChipPanel> panel) { slot() = std::move(panel); }

private:
    static std::shared_ptr<MeetingChipPanel>& slot() {
        static std::shared_ptr<MeetingChipPanel> instance = std::make_shared<MeetingChipPanel>();
        return instance;
    }
};

}  // namespace sivo
