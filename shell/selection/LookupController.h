#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/keys/TranslateKeyGesture.h"
#include "core/transform/AsyncCompletion.h"
#include "platform/base/Geometry.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Subscription.h"
#include "platform/desktop/InputEvent.h"
#include "platform/desktop/InputRouter.h"
#include "shell/chrome/BloomChoreographer.h"
#include "shell/chrome/FloatingPanel.h"
#include "shell/ports/LookupController.h"
#include "shell/selection/LookupCardView.h"

namespace sivo::selection {

// The lookup card behind a double tap of the translate key over text the input
// method cannot replace: a read-only selection, or one in an application typed into
// with another input source. A listen-only tap at the head of the session's stream
// watches the translate key with its own gesture; a fire waits kClaimWait for the
// input controller to claim the gesture (imkClaimedAt) and is dropped when a claim
// lies within kClaimWindow of it. The selection is read through accessibility, else
// copied with a synthetic Command+C, and a definition (a single Latin-script word)
// or a translation is shown in a floating card next to it, until the user types,
// clicks or scrolls in another application or switches application. Debug-log lines
// start with DebugTag::lookupCard. One per process, installed as the lookup controller; make it with
// create(). Main thread only.
class LookupController final : public sivo::LookupController, public std::enable_shared_from_this<LookupController> {
public:
    static constexpr double kTapWindow = 0.35;
    static constexpr double kDoubleWindow = 0.5;
    static constexpr double kGhostWindow = 0.06;
    static constexpr double kClaimWait = 0.18;
    static constexpr double kClaimWindow = 1.2;
    static constexpr std::size_t kMaxCharacters = 2000;
    static constexpr std::size_t kErrorCharacters = 60;
    // A selection whose centre is this far from the pointer or farther is not where
    // the user looks: the card goes to the pointer.
    static constexpr double kAnchorReach = 500;
    static constexpr double kFadeSeconds = 0.2;
    // Key down and flags changed.
    static constexpr std::uint64_t kTapMask = 0x1400;
    // Left, right and other mouse down and the scroll wheel.
    static constexpr std::uint64_t kDismissMask = 0x240000A;
    static constexpr const char* kTooLong = "选区超过 2000 字";
    static constexpr const char* kSignedOut = "未登录：请在设置台登录 Sivo 账号后再使用取词";

    static std::shared_ptr<LookupController> create();
    ~LookupController() override;
    LookupController(const LookupController&) = delete;
    LookupController& operator=(const LookupController&) = delete;

    // Puts the tap on the session's stream once, when the process is trusted.
    void installTapIfPossible() override;

    bool hasTap() const { return tap_ != nullptr; }
    bool hasPendingFire() const { return pendingFire_.isActive(); }
    bool cardVisible() const { return cardVisible_; }
    const Rect& cardAnchor() const { return cardAnchor_; }
    const std::string& cardSource() const { return cardSource_; }
    const LookupCardState& cardState() const { return cardState_; }
    std::size_t dismissMonitorCount() const { return dismissMonitors_.size(); }
    bool observesWorkspace() const { return workspaceObserver_.active(); }
    FloatingPanel& panel() { return panel_; }
    const BloomChoreographer& bloom() const { return bloom_; }

private:
    LookupController();
    void handleTap(std::uint32_t type, const InputEvent& event);
    void fired(double at);
    void beginLookup();
    void lookUp(const std::string& text, std::optional<Rect> bounds, CancellationToken cancel);
    void showCard(LookupCardState state, const Rect& near);
    void dismissCard();
    void removeDismissWatchers();

    std::shared_ptr<EventTap> tap_;
    TranslateKeyGesture gesture_{kTapWindow, kDoubleWindow, kGhostWindow};
    LoopHandle pendingFire_;
    std::optional<CancellationSource> lookupTask_;
    BloomChoreographer bloom_;
    FloatingPanel panel_;
    bool cardVisible_ = false;
    Rect cardAnchor_{};
    std::string cardSource_;
    LookupCardState cardState_;
    // The stream the monitors were put on, and their tokens.
    std::weak_ptr<InputRouter> monitorRouter_;
    std::vector<int> dismissMonitors_;
    Subscription workspaceObserver_;
    Subscription bloomObservation_;
};

}  // namespace sivo::selection
