#include "shell/settings/InputSection.h"

#include <algorithm>
#include <limits>

#include "core/engineconfig/CandidateLayout.h"
#include "core/transform/TransformLanguage.h"
#include "platform/ui/HostingView.h"
#include "platform/ui/ViewKit.h"
#include "shell/stage/KeyboardStageView.h"

namespace sivo {

InputSection::InputSection(Values values, const SettingsActions& actions, std::function<void()> restoreStored,
                           PreferencesStore store)
    : values_(std::move(values)),
      actions_(actions),
      restoreStored_(std::move(restoreStored)),
      store_(std::move(store)) {
    pager_.onPageChange = [this](const Animation& animation) {
        if (stage_) stage_->setPage(pager_.page());
        invalidate(animation);
    };
}

InputSection::~InputSection() = default;

void InputSection::setInvalidation(std::function<void(const Animation&)> invalidate) {
    invalidate_ = std::move(invalidate);
}

void InputSection::invalidate(const Animation& animation) {
    if (invalidate_) invalidate_(animation);
}

const std::vector<StagePage>& InputSection::pages() { return inputStagePages(); }

void InputSection::setOnScreen(bool onScreen) {
    if (onScreen == onScreen_) return;
    onScreen_ = onScreen;
    if (onScreen) {
        pager_.start();
        pager_.scrollOverride = [this](const ui::Event& event) { return candidateScroll(event); };
        // The stage's own state starts afresh each time it comes on screen.
        stage_ = std::make_unique<KeyboardStage>(stageInputs(), store_);
        stage_->setOnChange([this](KeyboardStage::Channel channel) { invalidate(stage_->motion(channel).animation); });
        stage_->appear();
    } else {
        pager_.stop();
        if (stage_) stage_->disappear();
        stage_.reset();
        candidateBarHovering_ = false;
    }
    invalidate(Animation::none());
}

void InputSection::setHostWindow(ui::HostingView& host) { pager_.setHostWindow(host); }

std::unique_ptr<StageWarmup> InputSection::stageWarmup(Size size, double pixelScale, Appearance appearance,
                                                       Point origin) {
    if (stage_) return std::make_unique<StageWarmup>(*stage_, size, pixelScale, appearance, origin);
    // The stage as the section will make it when it comes on screen.
    KeyboardStage fresh(stageInputs(), store_);
    fresh.appear();
    auto warmup = std::make_unique<StageWarmup>(fresh, size, pixelScale, appearance, origin);
    fresh.disappear();
    return warmup;
}

ui::ViewPtr InputSection::body() { return bodyOver(stage_.get(), true); }

ui::ViewPtr InputSection::restingBody(std::unique_ptr<KeyboardStage>& stage) {
    stage = std::make_unique<KeyboardStage>(stageInputs(), store_);
    stage->appear();
    return bodyOver(stage.get(), false);
}

ui::ViewPtr InputSection::bodyOver(KeyboardStage* stage, bool bindsWindow) {
    ui::FrameSpec fill;
    fill.maxWidth = std::numeric_limits<double>::infinity();
    fill.maxHeight = std::numeric_limits<double>::infinity();
    fill.alignment = ui::Alignment::topLeading();
    std::vector<ui::ViewPtr> layers;
    // Without a window to bind it stays in the tree all the same: the views keep their places.
    ui::HostWindowBinder::Bind bind;
    if (bindsWindow) bind = [this](ui::HostingView& host) { setHostWindow(host); };
    layers.push_back(std::make_shared<ui::HostWindowBinder>(std::move(bind)));
    if (stage) layers.push_back(KeyboardStageView{*stage, pager_.pageSerial()}.body());
    return ui::frame(ui::zstack(std::move(layers), ui::Alignment::topLeading()), fill);
}

void InputSection::report(const Result<void>& stored) {
    if (stored) return;
    // The stored values come back before the stage shows why.
    // The stage's bindings read the values anew.
    if (restoreStored_) restoreStored_();
    if (stage_) stage_->flash(KeyboardStage::saveFailedText(stored.error()));
    invalidate(Animation::none());
}

KeyboardSwitchLayout InputSection::currentKeyboardLayout() const {
    const auto langKey = values_.kbLangKey();
    const AsciiSwitchAction compose = values_.kbLangCompose();
    auto action = [&](ModifierKeySlot slot) { return langKey == slot ? compose : AsciiSwitchAction::noop; };
    KeyboardSwitchLayout layout;
    layout.shift = action(ModifierKeySlot::leftShift);
    layout.caps = action(ModifierKeySlot::caps);
    layout.control = action(ModifierKeySlot::controlPair);
    layout.capsKeepsCapsLock = values_.kbCapsLock();
    return layout;
}

KeyboardStage::Inputs InputSection::stageInputs() {
    KeyboardStage::Inputs in;
    in.pages = pages();
    in.langKey = values_.kbLangKey;
    in.langCompose = values_.kbLangCompose;
    in.capsLock = values_.kbCapsLock;
    in.pageSize = values_.kbPageSize;
    in.apply = [this] {
        if (actions_.setKeyboard) report(actions_.setKeyboard(currentKeyboardLayout()));
    };
    in.applyCandidates = [this] {
        if (actions_.setCandidates) report(actions_.setCandidates(CandidateLayout(values_.kbPageSize())));
    };
    in.fuzzy = values_.kbFuzzy;
    in.applyFuzzy = [this] {
        if (actions_.setFuzzyPinyin) report(actions_.setFuzzyPinyin(values_.kbFuzzy()));
    };
    in.onCandidateBarHover = [this](bool hovering) { onCandidateBarHover(hovering); };
    in.asrModel = values_.asrModel;
    in.applyASRModel = [this] {
        if (actions_.setASRModel) report(actions_.setASRModel(values_.asrModel()));
    };
    in.voiceExcludedApps = values_.voiceExcludedApps;
    in.applyVoiceExcludedApps = [this] {
        if (actions_.setVoiceExcludedApps) report(actions_.setVoiceExcludedApps(values_.voiceExcludedApps()));
    };
    in.llmProvider = values_.llmProvider;
    in.applyLLMProvider = [this] {
        if (actions_.setLLMProvider) report(actions_.setLLMProvider(values_.llmProvider()));
    };
    in.meetingHotkey = values_.meetingHotkey;
    in.applyMeetingHotkey = [this](const MeetingHotkey& hotkey) {
        if (actions_.setMeetingHotkey) report(actions_.setMeetingHotkey(hotkey));
    };
    in.primaryCode = values_.primaryCode;
    in.secondaryCode = values_.secondaryCode;
    // A code that names no preset stays in the binding but is not stored.
    in.applyPrimary = [this] {
        const auto language = TransformLanguage::preset(values_.primaryCode());
        if (language && actions_.setPrimary) report(actions_.setPrimary(*language));
    };
    in.applySecondary = [this] {
        const auto language = TransformLanguage::preset(values_.secondaryCode());
        if (language && actions_.setSecondary) report(actions_.setSecondary(*language));
    };
    in.page = pager_.page();
    in.selectPage = [this](int page) { pager_.go(page); };
    return in;
}

void InputSection::onCandidateBarHover(bool hovering) {
    candidateBarHovering_ = hovering;
    // Leaving the bar keeps the sums until the next entry.
    if (hovering) stepper_ = {};
}

bool InputSection::candidateScroll(const ui::Event& event) {
    if (!candidateBarHovering_) return false;
    // Inertial scrolling over the bar is swallowed.
    if (event.momentumPhase != ui::Event::Phase::none || glowBarScrollStepBase <= 0) return true;
    stepper_.accum += event.scrollingDeltaY;
    const double target = stepper_.accum / glowBarScrollStepBase;
    // A step is taken 0.15 of a step past the half-way point, either way.
    constexpr double kHysteresis = 0.5 + 0.15;
    int delta = 0;
    while (target > stepper_.committed + kHysteresis) ++stepper_.committed, ++delta;
    while (target < stepper_.committed - kHysteresis) --stepper_.committed, --delta;
    if (delta == 0) return true;
    const int current = values_.kbPageSize();
    const int next = CandidateLayout::clamped(current + delta);
    if (next == current) return true;
    values_.kbPageSize.write(next);
    // The stage's bar grows or shrinks in the spring.
    if (stage_)
        stage_->bindingChanged(pageSizeAnimation());
    else
        invalidate(pageSizeAnimation());
    if (actions_.setCandidates) report(actions_.setCandidates(CandidateLayout(values_.kbPageSize())));
    return true;
}

}  // namespace sivo
