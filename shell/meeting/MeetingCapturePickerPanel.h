#pragma once

#include <functional>
#include <memory>

#include "core/meeting/MeetingEnumerations.h"
#include "platform/base/Color.h"
#include "platform/ui/ViewKit.h"
#include "shell/chrome/FloatingPanel.h"
#include "shell/chrome/Tunable.h"

namespace sivo {

// The card that asks what a meeting records: one row per capture selection and a
// "取消" button, operated with the pointer only.
struct MeetingCapturePickerView {
    std::function<void(MeetingCaptureSelection)> choose;
    std::function<void()> cancel;
    Tunable<double> panelWidth{"meetingPicker.panelWidth", 360, {240, 520}, 1};
    Tunable<double> panelCorner{"meetingPicker.panelCorner", 18, {0, 40}, 1};
    Tunable<double> panelPadding{"meetingPicker.panelPadding", 18, {0, 40}, 1};
    Tunable<double> optionSpacing{"meetingPicker.optionSpacing", 10, {0, 30}, 1};
    Tunable<double> optionCorner{"meetingPicker.optionCorner", 10, {0, 30}, 1};
    Tunable<double> optionVPadding{"meetingPicker.optionVPadding", 10, {0, 30}, 1};
    Color brandBlue = Color::srgb(18 / 255.0, 76 / 255.0, 254 / 255.0);

    static constexpr const char* title = "选择录入声道";
    static constexpr const char* note = "本次录音结束前保持不变";
    static constexpr const char* cancelTitle = "取消";
    // The transparent margin around the card.
    static constexpr double kOuterMargin = 16;

    ui::ViewPtr body() const;
};

// The floating card, centred on the main screen, in which the user picks the
// capture source before a recording starts. It never takes the keyboard focus; a
// choice or "取消" closes it at once. Each opening starts fresh. One for the
// process. Main thread only.
class MeetingCapturePickerPanel {
public:
    static MeetingCapturePickerPanel& shared();
    MeetingCapturePickerPanel();
    MeetingCapturePickerPanel(const MeetingCapturePickerPanel&) = delete;
    MeetingCapturePickerPanel& operator=(const MeetingCapturePickerPanel&) = delete;

    // Opens the card centred in the main screen's visible frame (the first screen
    // when there is no main one; nothing at all without a screen). `onSelect` runs
    // at most once, after the card has closed, with the row clicked. Showing it while
    // it is open rebuilds it around the new callback.
    void show(std::function<void(MeetingCaptureSelection)> onSelect);
    // Closes the card without a choice, at once.
    void hide();
    bool isShown() const { return isShown_; }

    FloatingPanel& panel() { return panel_; }

private:
    FloatingPanel panel_;
    bool isShown_ = false;
    std::shared_ptr<MeetingCapturePickerPanel*> self_;  // weak handle for the card's buttons
};

}  // namespace sivo
