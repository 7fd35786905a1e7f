#include "shell/voice/VoiceHUDPanel.h"

#include <algorithm>

#include "platform/base/Text.h"
#include "platform/ui/WindowServer.h"
#include "shell/voice/VoiceHUDView.h"

namespace sivo::voice {

// Model changes made together redraw once, at the end.
struct VoiceHUDPanel::Batch {
    VoiceHUDPanel& panel;
    explicit Batch(VoiceHUDPanel& p) : panel(p) { ++panel.batching_; }
    ~Batch() {
        if (--panel.batching_ > 0 || !panel.dirty_) return;
        panel.dirty_ = false;
        panel.panel_.hosting().rebuild();
    }
};

VoiceHUDPanel::VoiceHUDPanel()
    : model_(MainLoop::main().now()),
      panel_([this] { return makeView(); }),
      self_(std::make_shared<VoiceHUDPanel*>(this)) {
    // The view observes the model and the bloom: a change redraws it. The level
    // only feeds the band, which reads it at every frame.
    auto redraw = [this] {
        if (batching_ > 0) {
            dirty_ = true;
            return;
        }
        panel_.hosting().rebuild();
    };
    modelObservation_ = model_.observe([this, redraw] {
        if (model_.level() != observedLevel_) {
            observedLevel_ = model_.level();
            return;
        }
        redraw();
        updateFrames();
    });
    bloomObservation_ = bloom_.observe(redraw);
}

VoiceHUDPanel::~VoiceHUDPanel() {
    dismissTask_.cancel();
    detachTask_.cancel();
}

ui::ViewPtr VoiceHUDPanel::makeView() const {
    VoiceHUDView view{&model_, &bloom_, theme_};
    shownRow_ = view.symbolName() + "\n" + view.label(MainLoop::main().now());
    return view.body();
}

void VoiceHUDPanel::placeAtCaret(const Rect& caret) {
    panel_.showNear([this] { return makeView(); }, caret);
}

double VoiceHUDPanel::dismissDelay(const std::string& text) {
    return std::min(0.06 * static_cast<double>(text::graphemeCount(text)) + 2.5, 6.0);
}

void VoiceHUDPanel::begin(const Rect& near) {
    Batch batch(*this);
    dismissTask_.cancel();
    detachTask_.cancel();
    detached_ = false;
    const double now = MainLoop::main().now();
    model_.setPhase(VoicePhase::recording);
    model_.setLevel(0);
    model_.setStartedAt(now);
    model_.setFlareAt(std::nullopt);
    model_.setFailure(std::nullopt);
    model_.setFailedAt(std::nullopt);
    model_.setHidden(false);
    bloom_.reset();
    placeAtCaret(near);
    bloom_.bloomAfterShow();
}

void VoiceHUDPanel::advance(VoicePhase phase) {
    Batch batch(*this);
    model_.setPhase(phase);
    // Every call restarts the flare, a repeated one too.
    if (phase == VoicePhase::polishing || phase == VoicePhase::translating) model_.setFlareAt(MainLoop::main().now());
}

void VoiceHUDPanel::fail(const std::string& message, const Rect& near) {
    Batch batch(*this);
    dismissTask_.cancel();
    const bool wasHidden = model_.hidden();
    model_.setFailure(message);
    model_.setFailedAt(MainLoop::main().now());
    model_.setHidden(false);
    if (wasHidden) bloom_.reset();
    const auto screen = WindowServer::shared().mainScreen();  // the first screen, when there is one
    if (detached_ && screen)
        panel_.showBottomCenter([this] { return makeView(); }, *screen);
    else
        placeAtCaret(near);
    if (wasHidden) bloom_.bloomAfterShow();
    std::weak_ptr<VoiceHUDPanel*> weak = self_;
    dismissTask_ = MainLoop::main().postAfter(dismissDelay(message), [weak] {
        if (auto self = weak.lock()) (*self)->hide();
    });
}

void VoiceHUDPanel::detach() {
    detachTask_.cancel();
    std::weak_ptr<VoiceHUDPanel*> weak = self_;
    detachTask_ = MainLoop::main().postAfter(kDetachDelay, [weak] {
        auto self = weak.lock();
        if (!self) return;
        VoiceHUDPanel& hud = **self;
        hud.detachTask_ = LoopHandle();
        if (hud.model_.hidden()) return;
        const auto screen = WindowServer::shared().mainScreen();
        if (!screen) return;
        hud.detached_ = true;
        hud.panel_.glideToBottomCenter(*screen);
    });
}

void VoiceHUDPanel::reattach(const Rect& near) {
    detachTask_.cancel();
    if (model_.hidden() || !detached_) return;
    detached_ = false;
    panel_.glideNear(near);
}

void VoiceHUDPanel::hide() {
    Batch batch(*this);
    dismissTask_.cancel();
    detachTask_.cancel();
    model_.setHidden(true);
    bloom_.retract();
    panel_.fadeOutAndHide(0.2);
}

void VoiceHUDPanel::updateFrames() {
    if (model_.hidden()) {
        frames_.stop();
        return;
    }
    if (frames_.isRunning()) return;
    frames_.start([weak = std::weak_ptr<VoiceHUDPanel*>(self_)] {
        if (auto self = weak.lock()) (*self)->frameTick();
    });
}

void VoiceHUDPanel::frameTick() {
    // The band is drawn at each frame's time; the row changes once a second at most.
    VoiceHUDView view{&model_, &bloom_, theme_};
    if (view.symbolName() + "\n" + view.label(MainLoop::main().now()) != shownRow_) panel_.hosting().rebuild();
}

}  // namespace sivo::voice
