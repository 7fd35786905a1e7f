#pragma once

#include <memory>
#include <string>

#include "platform/base/Geometry.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Subscription.h"
#include "platform/graphics/Animation.h"
#include "shell/chrome/BloomChoreographer.h"
#include "shell/chrome/FloatingPanel.h"
#include "shell/ports/VoiceHUDPanel.h"
#include "shell/voice/VoiceHUDModel.h"
#include "shell/voice/VoiceHUDTheme.h"

namespace sivo::voice {

// The floating capsule that shows a voice utterance: at the caret while recording,
// then its phases, a failure for a while, at the bottom of the screen when the
// client went away, and gone when the utterance ends. One per process, installed
// as the voice display. Main thread only.
class VoiceHUDPanel final : public sivo::VoiceHUDPanel {
public:
    // Seconds before a detach moves the capsule.
    static constexpr double kDetachDelay = 0.3;

    VoiceHUDPanel();
    ~VoiceHUDPanel() override;
    VoiceHUDPanel(const VoiceHUDPanel&) = delete;
    VoiceHUDPanel& operator=(const VoiceHUDPanel&) = delete;

    // Shows the recording state at a caret rectangle, from a clean model.
    void begin(const Rect& near) override;
    void advance(VoicePhase phase) override;
    // Shows a failure text, near the caret unless detached; it hides itself after
    // 2.5 s plus 0.06 s per character, at most 6 s.
    void fail(const std::string& message, const Rect& near) override;
    // Moves to the bottom centre of the screen after kDetachDelay.
    void detach() override;
    void reattach(const Rect& near) override;
    void hide() override;
    float level() const override { return model_.level(); }
    void setLevel(float level) override { model_.setLevel(level); }

    const VoiceHUDModel& model() const { return model_; }
    const BloomChoreographer& bloom() const { return bloom_; }
    FloatingPanel& panel() { return panel_; }
    bool detached() const { return detached_; }
    bool hasPendingDismiss() const { return dismissTask_.isActive(); }
    bool hasPendingDetach() const { return detachTask_.isActive(); }
    // Frames run only while the capsule shows.
    bool isAnimating() const { return frames_.isRunning(); }
    // Seconds a failure text of `text` stays up.
    static double dismissDelay(const std::string& text);

private:
    struct Batch;
    ui::ViewPtr makeView() const;
    void placeAtCaret(const Rect& caret);
    void updateFrames();
    void frameTick();

    VoiceHUDTheme theme_;
    VoiceHUDModel model_;
    BloomChoreographer bloom_;
    mutable std::string shownRow_;  // symbol and label of the last build (the panel builds at once)
    FloatingPanel panel_;
    LoopHandle dismissTask_;
    bool detached_ = false;
    LoopHandle detachTask_;
    FrameTimer frames_;
    float observedLevel_ = 0;
    int batching_ = 0;
    bool dirty_ = false;
    Subscription modelObservation_;
    Subscription bloomObservation_;
    std::shared_ptr<VoiceHUDPanel*> self_;  // weak handle for the delayed tasks
};

}  // namespace sivo::voice
