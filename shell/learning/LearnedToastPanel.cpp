#include "shell/learning/LearnedToastPanel.h"

#include <utility>

#include "platform/ui/WindowServer.h"

namespace sivo::learning {

namespace {

// Model changes made together redraw once, at the end.
struct Batch {
    int& depth;
    bool& dirty;
    std::function<void()> redraw;
    Batch(int& d, bool& x, std::function<void()> r) : depth(d), dirty(x), redraw(std::move(r)) { ++depth; }
    ~Batch() {
        if (--depth > 0 || !dirty) return;
        dirty = false;
        redraw();
    }
};

}  // namespace

LearnedToastPanel::LearnedToastPanel()
    : model_(MainLoop::main().now()),
      frameTime_(MainLoop::main().now()),
      self_(std::make_shared<LearnedToastPanel*>(this)),
      panel_([this] { return makeView(); }) {
    auto redraw = [this] {
        if (batching_ > 0) {
            dirty_ = true;
            return;
        }
        panel_.hosting().rebuild();
    };
    modelObservation_ = model_.observe([this, redraw] {
        redraw();
        updateFrames();
    });
    bloomObservation_ = bloom_.observe(redraw);
}

LearnedToastPanel::~LearnedToastPanel() { dismissTask_.cancel(); }

double LearnedToastPanel::dismissDelay(std::size_t pairs) {
    if (pairs == 0) return kHabitsOnly;
    return static_cast<double>(pairs) * kPerPair + kTail;
}

LearnedToastView LearnedToastPanel::view() const {
    std::weak_ptr<LearnedToastPanel*> weak = self_;
    return LearnedToastView{&model_, &bloom_, theme_, [weak] {
                                if (auto self = weak.lock()) (*self)->undo();
                            }};
}

ui::ViewPtr LearnedToastPanel::makeView() const {
    const LearnedToastView v = view();
    shownClock_ = v.clock(frameTime_ - model_.startedAt());
    return v.body(frameTime_);
}

void LearnedToastPanel::show(const std::vector<CorrectionLexicon::Learned>& pairs, bool habitsUpdated,
                             std::function<void()> onUndo) {
    if (pairs.empty() && !habitsUpdated) return;
    const auto screen = WindowServer::shared().mainScreen();
    if (!screen) return;
    Batch batch(batching_, dirty_, [this] { panel_.hosting().rebuild(); });
    dismissTask_.cancel();
    undoAction_ = onUndo ? std::move(onUndo) : [] {};
    const double now = MainLoop::main().now();
    frameTime_ = now;
    model_.setPairs(pairs);
    model_.setHabitsOnly(pairs.empty());
    model_.setStartedAt(now);
    model_.setUndone(false);
    model_.setHidden(false);
    bloom_.reset();
    panel_.showBottomCenter([this] { return makeView(); }, *screen);
    bloom_.bloomAfterShow();
    scheduleDismiss(dismissDelay(pairs.size()));
}

void LearnedToastPanel::undo() {
    if (model_.undone()) return;
    // A copy: the action must not be replaced while it runs.
    auto action = undoAction_;
    action();
    model_.setUndone(true);
    scheduleDismiss(kAfterUndo);
}

void LearnedToastPanel::scheduleDismiss(double after) {
    dismissTask_.cancel();
    std::weak_ptr<LearnedToastPanel*> weak = self_;
    dismissTask_ = MainLoop::main().postAfter(after, [weak] {
        if (auto self = weak.lock()) (*self)->hideToast();
    });
}

void LearnedToastPanel::hideToast() {
    Batch batch(batching_, dirty_, [this] { panel_.hosting().rebuild(); });
    dismissTask_.cancel();
    model_.setHidden(true);
    bloom_.retract();
    panel_.fadeOutAndHide(kFadeOut);
}

void LearnedToastPanel::updateFrames() {
    if (model_.hidden()) {
        frames_.stop();
        return;
    }
    if (frames_.isRunning()) return;
    frames_.start([weak = std::weak_ptr<LearnedToastPanel*>(self_)] {
        if (auto self = weak.lock()) (*self)->frameTick();
    });
}

void LearnedToastPanel::frameTick() {
    frameTime_ = MainLoop::main().now();
    // Redrawn only while something moves: the cross-fade and the light.
    if (view().clock(frameTime_ - model_.startedAt()) != shownClock_) panel_.hosting().rebuild();
}

}  // namespace sivo::learning
