#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/base/MainLoop.h"
#include "platform/base/Subscription.h"
#include "platform/ui/ViewKit.h"
#include "shell/chrome/BloomChoreographer.h"
#include "shell/chrome/FloatingPanel.h"
#include "shell/chrome/SivoTheme.h"
#include "shell/ports/PortSlot.h"

namespace sivo {

// The chip's view: an optional red recording dot and the text, in a glass capsule
// that blooms out of a ball.
struct MeetingChipView {
    std::string text;
    bool showsDot = false;
    const BloomChoreographer* bloom = nullptr;
    SivoTheme theme;
    ui::ViewPtr body() const;
};

// The small glass capsule in the bottom-right corner of the main screen: a
// recording's source and elapsed time with a red dot, refreshed every second, and
// the short meeting notices, which hide themselves. One for the process, made on
// first use; tests install doubles with setShared(). Main thread only.
class MeetingChipPanel : public SharedPort<MeetingChipPanel> {
public:
    // Points between the chip and the visible frame's right and bottom edges.
    static constexpr double kMargin = 16;
    static constexpr double kFadeDuration = 0.2;

    MeetingChipPanel();
    virtual ~MeetingChipPanel();
    MeetingChipPanel(const MeetingChipPanel&) = delete;
    MeetingChipPanel& operator=(const MeetingChipPanel&) = delete;

    // Shows `text` until something replaces or hides it, with the recording dot when
    // `dot`. A pending flash's hide no longer fires; a chip already up changes its
    // text and size without blooming again.
    virtual void show(const std::string& text, bool dot);
    // Shows `text` without the dot and hides the chip after `duration`.
    virtual void flash(const std::string& text, std::chrono::milliseconds duration);
    // Retracts the capsule and fades the chip out.
    virtual void hide();

    const std::string& text() const { return text_; }
    bool showsDot() const { return showsDot_; }
    bool hasPendingHide() const { return hideTask_.isActive(); }
    const BloomChoreographer& bloom() const { return bloom_; }
    FloatingPanel& panel() { return panel_; }

private:
    void cancelHide();

    BloomChoreographer bloom_;
    FloatingPanel panel_;
    LoopHandle hideTask_;
    std::string text_;
    bool showsDot_ = false;
    Subscription bloomObservation_;
    std::shared_ptr<MeetingChipPanel*> self_;  // weak handle for the pending hide
};

}  // namespace sivo
