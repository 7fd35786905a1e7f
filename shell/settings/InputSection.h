#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/ChatCompletions.h"
#include "cloud/GatewayBatchRecognizer.h"
#include "core/engineconfig/AsciiSwitchAction.h"
#include "core/engineconfig/FuzzyPinyin.h"
#include "core/engineconfig/KeyboardSwitchLayout.h"
#include "core/prefs/MeetingHotkey.h"
#include "core/prefs/ModifierKeySlot.h"
#include "core/prefs/PreferencesStore.h"
#include "core/transform/VoiceExcludedApps.h"
#include "platform/base/Result.h"
#include "platform/graphics/Animation.h"
#include "platform/ui/Event.h"
#include "platform/ui/View.h"
#include "shell/settings/SettingsActions.h"
#include "shell/stage/Binding.h"
#include "shell/stage/InputPager.h"
#include "shell/stage/KeyboardStage.h"
#include "shell/stage/StagePage.h"
#include "shell/stage/StageWarmup.h"

namespace sivo {

namespace ui {
class HostingView;
}

// Vertical scroll over the candidate glow bar, summed since the pointer last
// entered the bar, and the page-size steps already taken for it.
struct CandidateScrollStepper {
    double accum = 0;
    int committed = 0;
};

// The settings window's input section: the drawn keyboard on three pages (typing,
// voice, translate), given two-way bindings to the window's values and apply
// callbacks that store them through the actions. It owns the pager and, in front of
// it, the candidate-bar stepper that changes the candidates per page while the
// pointer rests on the glow bar. A store that fails shows "保存失败：…" on the stage
// and puts the stored values back. The settings view keeps one for the window and
// tells it when the section comes on and leaves the screen; main thread only.
class InputSection {
public:
    // The window's values the section edits.
    struct Values {
        Binding<VoiceASRModel> asrModel;
        Binding<VoiceExcludedApps> voiceExcludedApps;
        Binding<ChatCompletions::Provider> llmProvider;
        Binding<std::string> primaryCode;
        Binding<std::string> secondaryCode;
        Binding<std::optional<ModifierKeySlot>> kbLangKey;
        Binding<AsciiSwitchAction> kbLangCompose;
        Binding<bool> kbCapsLock;
        Binding<int> kbPageSize;
        Binding<FuzzyPinyin> kbFuzzy;
        Binding<MeetingHotkey> meetingHotkey;
    };

    // `restoreStored` puts the stored values back into `values` after a failed store;
    // `store` is the preferences file whose key bindings the stage edits.
    InputSection(Values values, const SettingsActions& actions, std::function<void()> restoreStored,
                 PreferencesStore store = PreferencesStore());
    ~InputSection();
    InputSection(const InputSection&) = delete;
    InputSection& operator=(const InputSection&) = delete;

    // Called whenever the section must be built again, with the animation of the
    // change (the pager's spring, the stepper's spring, the stage's own).
    void setInvalidation(std::function<void(const Animation&)> invalidate);

    // The section came on or left the screen: the pager's monitor and the stage live
    // only while it is shown, so scrolling elsewhere (the hero screen over a faded
    // section) turns no page.
    void setOnScreen(bool onScreen);
    bool isOnScreen() const { return onScreen_; }
    // The window that shows the section (its window binder hands it over).
    void setHostWindow(ui::HostingView& host);
    // The stage filling the space the root view gives the section (nothing while
    // the section is off screen), with the window binder behind it.
    // Draws ahead, piece by piece, what the stage's first frame at `size` needs (the
    // section off screen, its stage as it will first show, standing at `origin` in
    // the window).
    std::unique_ptr<StageWarmup> stageWarmup(Size size, double pixelScale, Appearance appearance, Point origin = {});
    ui::ViewPtr body();
    // The section's screen as it first shows, over `stage` made afresh for it (the
    // section off screen; drawn ahead of its first showing). Binds no window.
    ui::ViewPtr restingBody(std::unique_ptr<KeyboardStage>& stage);

    // The three pages, in order.
    static const std::vector<StagePage>& pages();
    // The stage's inputs for the current values and page.
    KeyboardStage::Inputs stageInputs();
    // The stage while the section is on screen; null otherwise.
    KeyboardStage* stage() { return stage_.get(); }
    InputPager& pager() { return pager_; }

    // The language key as the engine's switch layout: the compose action on the
    // chosen slot's key, noop on the others.
    KeyboardSwitchLayout currentKeyboardLayout() const;

    // The pointer entered (true) or left (false) the candidate glow bar.
    void onCandidateBarHover(bool hovering);
    bool candidateBarHovering() const { return candidateBarHovering_; }
    const CandidateScrollStepper& candidateScrollStepper() const { return stepper_; }
    // The pager's scroll override: true takes the event from the pager.
    bool candidateScroll(const ui::Event& event);

    // Vertical scroll distance of one candidates-per-page step.
    double glowBarScrollStepBase = 24;
    static Animation pageSizeAnimation() { return Animation::springResponse(0.28, 0.72); }

private:
    // Shows a failed store on the stage and the stored values again.
    void report(const Result<void>& stored);
    void invalidate(const Animation& animation);
    ui::ViewPtr bodyOver(KeyboardStage* stage, bool bindsWindow);

    Values values_;
    const SettingsActions& actions_;
    std::function<void()> restoreStored_;
    PreferencesStore store_;
    std::function<void(const Animation&)> invalidate_;
    InputPager pager_{3};
    std::unique_ptr<KeyboardStage> stage_;
    bool onScreen_ = false;
    bool candidateBarHovering_ = false;
    CandidateScrollStepper stepper_;
};

}  // namespace sivo
