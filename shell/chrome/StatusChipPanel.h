#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/base/Geometry.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Subscription.h"
#include "platform/ui/ViewKit.h"
#include "shell/chrome/BloomChoreographer.h"
#include "shell/chrome/FloatingPanel.h"
#include "shell/chrome/SivoTheme.h"

namespace sivo {

// The chip's view: the text in a glass capsule that blooms out of a ball.
struct StatusChipView {
    std::string text;
    const BloomChoreographer* bloom = nullptr;
    SivoTheme theme;
    ui::ViewPtr body() const;
};

// The one small capsule through which the input method tells short facts: the
// input language next to the caret, a notice at the bottom centre, or a message
// pinned for as long as a mode lasts. Main thread only.
class StatusChipPanel {
public:
    static StatusChipPanel& shared();
    StatusChipPanel();
    ~StatusChipPanel();
    StatusChipPanel(const StatusChipPanel&) = delete;
    StatusChipPanel& operator=(const StatusChipPanel&) = delete;

    // Shows `text` next to the caret, then reverts after `duration` seconds.
    void flash(const std::string& text, const Rect& caret, double duration);
    // Shows `text` at the bottom centre of the main screen, then reverts.
    void flashBottomCenter(const std::string& text, double duration);
    // Shows `text` at the bottom centre until unpin() or hide(); flashes return to it.
    void pin(const std::string& text);
    void unpin();
    // Forgets the pinned text, cancels the pending revert, retracts and fades out.
    void hide();

    const std::optional<std::string>& pinnedText() const { return pinnedText_; }
    bool hasPendingRevert() const { return hideTask_.isActive(); }
    // The text of the last show.
    const std::string& text() const { return text_; }
    const BloomChoreographer& bloom() const { return bloom_; }
    FloatingPanel& panel() { return panel_; }

private:
    enum class Where { caret, bottomCenter };
    void showText(const std::string& text, Where where, const Rect& caret, const Screen* screen);
    void scheduleRevert(double seconds);
    void showPinned(const std::string& text);
    void cancelRevert();

    BloomChoreographer bloom_;
    FloatingPanel panel_;
    LoopHandle hideTask_;
    std::optional<std::string> pinnedText_;
    std::string text_;
    Subscription bloomObservation_;
    std::shared_ptr<StatusChipPanel*> self_;  // weak handle for the revert
};

}  // namespace sivo
