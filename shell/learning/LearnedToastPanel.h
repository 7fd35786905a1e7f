#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "platform/base/MainLoop.h"
#include "platform/base/Subscription.h"
#include "platform/graphics/Animation.h"
#include "shell/chrome/BloomChoreographer.h"
#include "shell/chrome/FloatingPanel.h"
#include "shell/chrome/SivoTheme.h"
#include "shell/learning/LearnedToastModel.h"
#include "shell/learning/LearnedToastView.h"
#include "shell/ports/LearnedToastPanel.h"

namespace sivo::learning {

// The toast that says what a correction taught: at the bottom centre of the main
// screen it plays each learned word turning from its recognised form into the
// user's word, or says that the habits were updated, and offers undo. It hides
// itself after kPerPair seconds a word plus kTail (kHabitsOnly for habits alone),
// and kAfterUndo seconds after an undo. One per process, installed as the learned
// toast. Main thread only.
class LearnedToastPanel final : public sivo::LearnedToastPanel {
public:
    static constexpr double kPerPair = LearnedToastView::kSlot;
    static constexpr double kTail = 1.2;
    static constexpr double kHabitsOnly = 5;
    static constexpr double kAfterUndo = 0.9;
    static constexpr double kFadeOut = 0.2;

    LearnedToastPanel();
    ~LearnedToastPanel() override;
    LearnedToastPanel(const LearnedToastPanel&) = delete;
    LearnedToastPanel& operator=(const LearnedToastPanel&) = delete;

    // Nothing with no pair and no habit change, or without a screen. A new show
    // replaces the words, the undo and the pending hide and starts the clock anew.
    void show(const std::vector<CorrectionLexicon::Learned>& pairs, bool habitsUpdated,
              std::function<void()> onUndo) override;
    // The undo button: runs the undo of the last show once, then hides soon.
    void undo();

    const LearnedToastModel& model() const { return model_; }
    const BloomChoreographer& bloom() const { return bloom_; }
    FloatingPanel& panel() { return panel_; }
    bool hasPendingDismiss() const { return dismissTask_.isActive(); }
    // Frames run only while the toast shows.
    bool isAnimating() const { return frames_.isRunning(); }
    // Seconds the toast stays for `pairs` words (0: habits alone).
    static double dismissDelay(std::size_t pairs);

private:
    ui::ViewPtr makeView() const;
    LearnedToastView view() const;
    void scheduleDismiss(double after);
    void hideToast();
    void updateFrames();
    void frameTick();

    SivoTheme theme_;
    LearnedToastModel model_;
    BloomChoreographer bloom_;
    // The toast's clock: the time of the last frame, standing still while hidden.
    double frameTime_ = 0;
    mutable LearnedToastView::Clock shownClock_;
    // Weak handle for the delayed tasks and the button; made before the panel, which
    // builds its view at once.
    std::shared_ptr<LearnedToastPanel*> self_;
    FloatingPanel panel_;
    LoopHandle dismissTask_;
    std::function<void()> undoAction_ = [] {};
    FrameTimer frames_;
    int batching_ = 0;
    bool dirty_ = false;
    Subscription modelObservation_;
    Subscription bloomObservation_;
};

}  // namespace sivo::learning
