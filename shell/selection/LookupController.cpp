#include "shell/selection/LookupController.h"

#include <cmath>
#include <cstdio>

#include "core/prefs/DebugTag.h"
#include "core/prefs/DebugTrace.h"
#include "core/transform/HostAppProfile.h"
#include "core/transform/TransformIntent.h"
#include "platform/base/Text.h"
#include "platform/desktop/AccessibilityTrust.h"
#include "platform/ipc/Workspace.h"
#include "platform/ui/WindowServer.h"
#include "shell/input/ShellKeyBindings.h"
#include "shell/ports/AXSelectionReader.h"
#include "shell/ports/TextTransformerSource.h"

namespace sivo::selection {

namespace {

// Time stamps are whole nanoseconds: a claim exactly kClaimWindow away counts as
// within it, whatever the rounding of the two seconds values.
constexpr double kTimeSlack = 1e-6;

std::string number(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    std::string text = buffer;
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::string describe(Point p) { return "(" + number(p.x) + ", " + number(p.y) + ")"; }

std::string describe(const Rect& r) {
    return "(" + number(r.minX()) + ", " + number(r.minY()) + ", " + number(r.width()) + ", " + number(r.height()) +
           ")";
}

}  // namespace

std::shared_ptr<LookupController> LookupController::create() {
    return std::shared_ptr<LookupController>(new LookupController());
}

LookupController::LookupController()
    : panel_([this] {
          return LookupCardView{"", LookupCardState::loading(), &bloom_, SivoTheme()}.body();
      }) {
    // The card observes the choreographer: every change redraws it.
    bloomObservation_ = bloom_.observe([this] { panel_.hosting().rebuild(); });
}

LookupController::~LookupController() {
    pendingFire_.cancel();
    if (lookupTask_) lookupTask_->cancel();
    removeDismissWatchers();
    // The tap stays on the stream until its next event, which finds this controller
    // gone, passes and takes the tap off.
}

void LookupController::installTapIfPossible() {
    if (tap_ || !AccessibilityTrust::shared().isTrusted()) return;
    // The stream holds the callback; it reaches the controller only while it lives.
    std::weak_ptr<LookupController> weak = weak_from_this();
    auto own = std::make_shared<std::weak_ptr<EventTap>>();
    tap_ = InputRouter::shared().createTap(TapPlacement::headInsert, TapOptions::listenOnly, kTapMask,
                                           [weak, own](std::uint32_t type, InputEvent& event) {
                                               if (auto self = weak.lock()) {
                                                   self->handleTap(type, event);
                                               } else if (auto tap = own->lock()) {
                                                   tap->invalidate();
                                               }
                                               return TapDisposition::pass;
                                           });
    *own = tap_;
}

void LookupController::handleTap(std::uint32_t type, const InputEvent& event) {
    if (type == event_type::tapDisabledByTimeout || type == event_type::tapDisabledByUserInput) {
        if (tap_) tap_->setEnabled(true);
        return;
    }
    if (type == event_type::keyDown) {
        // The program's own copy or paste chord.
        if (event.isFromSivo()) return;
        // Any real key press closes the card and cancels a lookup.
        gesture_.reset();
        dismissCard();
        return;
    }
    if (type != event_type::flagsChanged) return;
    const double t = static_cast<double>(event.timestamp()) / 1e9;
    const auto binding = ShellKeyBindings::shared().translate();
    if (!binding || event.keyCode() != binding->keyCode) {
        gesture_.reset();
        return;
    }
    if ((event.flags() & binding->cgMask) == binding->cgMask) {
        gesture_.keyDown(t);
    } else if (gesture_.keyUp(t) == TranslateKeyGesture::Action::fire) {
        fired(t);
    }
}

void LookupController::fired(double at) {
    pendingFire_.cancel();
    std::weak_ptr<LookupController> weak = weak_from_this();
    // The input controller sees the same double tap and may claim it meanwhile.
    pendingFire_ = MainLoop::main().postAfter(kClaimWait, [weak, at] {
        auto self = weak.lock();
        if (!self) return;
        self->pendingFire_ = LoopHandle();
        if (std::abs(at - self->imkClaimedAt) > kClaimWindow + kTimeSlack) self->beginLookup();
    });
}

void LookupController::beginLookup() {
    if (lookupTask_) lookupTask_->cancel();
    lookupTask_.emplace();
    const CancellationToken cancel = lookupTask_->token();
    std::weak_ptr<LookupController> weak = weak_from_this();
    auto& reader = AXSelectionReader::shared();
    reader.read(cancel, [weak, cancel](Result<std::optional<AXSelectionReader::Selection>> read) {
        if (cancel.isCancelled() || !weak.lock()) return;
        if (read.ok() && read.value()) return weak.lock()->lookUp(read.value()->text, read.value()->bounds, cancel);
        AXSelectionReader::shared().readViaClipboard(cancel, [weak, cancel](Result<std::optional<std::string>> copied) {
            auto self = weak.lock();
            if (!self || cancel.isCancelled() || !copied.ok() || !copied.value()) return;
            self->lookUp(*copied.value(), std::nullopt, cancel);
        });
    });
}

void LookupController::lookUp(const std::string& text, std::optional<Rect> bounds, CancellationToken cancel) {
    const std::string trimmed = text::trimWhitespaceAndNewlines(text);
    if (trimmed.empty()) return;

    const Point mouse = WindowServer::shared().mouseLocation();
    Rect anchor(mouse.x, mouse.y, 1, 1);
    if (bounds && std::hypot(bounds->midX() - mouse.x, bounds->midY() - mouse.y) < kAnchorReach) anchor = *bounds;
    DebugTrace::log(std::string(DebugTag::lookupCard) + "卡片锚点=" + describe(anchor) +
                    " 选区盒=" + (bounds ? describe(*bounds) : "nil") + " 鼠标=" + describe(mouse));

    cardSource_ = trimmed;
    if (text::graphemeCount(trimmed) > kMaxCharacters) return showCard(LookupCardState::failure(kTooLong), anchor);
    auto& source = TextTransformerSource::shared();
    auto transformer = source.transformer();
    if (!transformer) return showCard(LookupCardState::failure(kSignedOut), anchor);
    showCard(LookupCardState::loading(), anchor);

    std::weak_ptr<LookupController> weak = weak_from_this();
    transformer->transform(
        trimmed, TransformIntent::forLookup(trimmed), source.context(HostAppProfile::defaultProfile()), cancel,
        [weak, cancel, anchor](Result<std::string> result) {
            auto self = weak.lock();
            if (!self || cancel.isCancelled()) return;
            if (result.ok())
                self->showCard(LookupCardState::result(result.value()), anchor);
            else
                self->showCard(LookupCardState::failure(text::graphemePrefix(result.error().message, kErrorCharacters)),
                               anchor);
        });
}

void LookupController::showCard(LookupCardState state, const Rect& near) {
    cardAnchor_ = near;
    cardState_ = std::move(state);
    const bool blooming = bloom_.bloomed() || bloom_.hasPendingBloom();
    if (!blooming) bloom_.reset();
    panel_.showNear(
        [source = cardSource_, state = cardState_, this] {
            return LookupCardView{source, state, &bloom_, SivoTheme()}.body();
        },
        near);
    if (!blooming) bloom_.bloomAfterShow();
    // A loading card turning into its result keeps its bloom and its watchers.
    if (cardVisible_) return;
    cardVisible_ = true;

    std::weak_ptr<LookupController> weak = weak_from_this();
    auto dismissLater = [weak] {
        MainLoop::main().post([weak] {
            if (auto self = weak.lock()) self->dismissCard();
        });
    };
    auto& router = InputRouter::shared();
    monitorRouter_ = router.weak_from_this();
    dismissMonitors_.push_back(
        router.addGlobalMonitor(kDismissMask, [dismissLater](const InputEvent&) { dismissLater(); }));
    workspaceObserver_ =
        Workspace::shared().observeActivation([dismissLater](const Workspace::RunningApplication&) { dismissLater(); });
}

void LookupController::dismissCard() {
    if (lookupTask_) lookupTask_->cancel();
    lookupTask_.reset();
    // A fire still waiting for the claim test would open the card over what the user
    // is typing.
    pendingFire_.cancel();
    pendingFire_ = LoopHandle();
    if (!cardVisible_) return;
    cardVisible_ = false;
    bloom_.retract();
    panel_.fadeOutAndHide(kFadeSeconds);
    removeDismissWatchers();
}

void LookupController::removeDismissWatchers() {
    if (auto router = monitorRouter_.lock())
        for (int token : dismissMonitors_) router->removeMonitor(token);
    dismissMonitors_.clear();
    workspaceObserver_.reset();
}

}  // namespace sivo::selection
