#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cloud/ChatCompletions.h"
#include "cloud/GatewayBatchRecognizer.h"
#include "core/engineconfig/AsciiSwitchAction.h"
#include "core/engineconfig/FuzzyPinyin.h"
#include "core/prefs/KeyBinding.h"
#include "core/prefs/MeetingHotkey.h"
#include "core/prefs/ModifierKeySlot.h"
#include "core/prefs/PreferencesStore.h"
#include "core/transform/VoiceExcludedApps.h"
#include "platform/base/Geometry.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Result.h"
#include "platform/graphics/Animation.h"
#include "platform/ui/View.h"
#include "shell/stage/Binding.h"
#include "shell/stage/KeyFeature.h"
#include "shell/stage/KeyboardKeyID.h"
#include "shell/stage/StagePage.h"

namespace sivo {

// The drawn keyboard of the settings window's input section: its inputs from the
// section, its own state, and the rules that turn a click on a key into a binding
// or a refusal toast. The voice and translate keys are stored here, straight into
// the key bindings (and announced); every other choice is written into a binding
// and handed to the section's callback. The owner keeps one stage while the
// section is on screen, hands it new inputs with update() and rebuilds its views
// whenever the change handler fires. Main thread only.
class KeyboardStage {
public:
    // What the section passes in, on every update.
    struct Inputs {
        std::vector<StagePage> pages;
        Binding<std::optional<ModifierKeySlot>> langKey;
        Binding<AsciiSwitchAction> langCompose;
        Binding<bool> capsLock;
        Binding<int> pageSize;
        std::function<void()> apply;  // the language key, its compose action or Caps Lock changed
        std::function<void()> applyCandidates;
        Binding<FuzzyPinyin> fuzzy;
        std::function<void()> applyFuzzy;
        std::function<void(bool)> onCandidateBarHover;
        Binding<VoiceASRModel> asrModel;
        std::function<void()> applyASRModel;
        Binding<VoiceExcludedApps> voiceExcludedApps;
        std::function<void()> applyVoiceExcludedApps;
        Binding<ChatCompletions::Provider> llmProvider;
        std::function<void()> applyLLMProvider;
        Binding<MeetingHotkey> meetingHotkey;
        std::function<void(const MeetingHotkey&)> applyMeetingHotkey;
        Binding<std::string> primaryCode;
        Binding<std::string> secondaryCode;
        std::function<void()> applyPrimary;
        std::function<void()> applySecondary;
        int page = 0;  // the section's pager
        std::function<void(int)> selectPage;
    };

    // What of the stage's state a change moved, so views animate each part with the
    // animation it changed in.
    enum class Channel {
        keys,   // bindings, slots, the meeting draft (the stage's spring)
        tabs,   // the selected feature of a page
        toast,  // the toast text
        light,  // the pointer's light presence
    };
    // The animation of a channel's last change and a serial that grows with each.
    struct Motion {
        Animation animation;
        int serial = 0;
    };

    // `store`: the preferences file whose key bindings the stage reads and writes.
    explicit KeyboardStage(Inputs inputs, PreferencesStore store = PreferencesStore());
    ~KeyboardStage();
    KeyboardStage(const KeyboardStage&) = delete;
    KeyboardStage& operator=(const KeyboardStage&) = delete;

    // New inputs from the section. When the active feature of the current page
    // changes to anything but the meeting hot key, a half-made hot key is dropped.
    void update(Inputs inputs);
    // The section's pager moved: only the page changes (safe inside the stage's own
    // callbacks, which update() would replace).
    void setPage(int page);
    const Inputs& inputs() const { return inputs_; }
    const PreferencesStore& store() const { return store_; }

    // Called after every change of the stage's own state or of a binding it wrote.
    void setOnChange(std::function<void(Channel)> onChange) { onChange_ = std::move(onChange); }
    const Motion& motion(Channel channel) const;
    // An animated property that follows a channel: it moves to `value` with the
    // channel's animation when the channel changed, and jumps otherwise.
    ui::Animated animated(Channel channel, double value) const;

    // The stage came on screen: the voice and translate keys are read from the key
    // bindings (a modifier tap gives its slot; anything else none).
    void appear();
    // It left: the toast timer stops.
    void disappear();

    // Own state.
    std::map<int, KeyFeature> selectedFeatures;
    std::optional<ModifierKeySlot> voiceSlot;
    std::optional<ModifierKeySlot> translateSlot;
    std::optional<MeetingHotkeyModifier> meetingDraftModifier;
    std::optional<Point> pointer;  // stage coordinates
    double lightPresence = 0;
    std::optional<std::string> toast;
    std::optional<int> barDragStart;
    int barDragStep = 0;
    bool barHovering = false;  // the pointer rests on the candidate glow bar
    double hintRowHeight = 0;

    // The feature a page shows: its chosen tab, else its first feature.
    KeyFeature activeFeature(int page) const;
    // The feature of the current page (the inputs' page, clamped).
    KeyFeature currentFeature() const;
    // A tab click: the page remembers the feature (ease-out 0.18 s).
    void selectFeature(int page, KeyFeature feature);
    // The keys drawn as bound for a feature.
    KeyboardKeySet boundKeys(KeyFeature feature) const;

    // One click on a key while `feature` shows.
    void tap(const KeyboardKeyID& key, KeyFeature feature);
    // The meeting hot key's two steps: a modifier, then a character key.
    void tapMeetingKey(const KeyboardKeyID& key);
    // The display name of the function whose stored binding `binding` would collide
    // with, or nothing when the key is free.
    std::optional<std::string> conflictHit(const KeyBinding& binding, BindableFunction function) const;
    // Shows `text` as the toast for 2.4 s; a different text restarts the time, the
    // same text does not.
    void flash(const std::string& text);

    // The knob, the glow bar, a chip or a picker wrote one of the bindings: views
    // are built again, moving in `animation`.
    void bindingChanged(const Animation& animation);
    // The pointer entered or left the candidate glow bar; the section hears of it.
    void candidateBarHover(bool inside);

    // The pointer moved over the stage (stage coordinates) or left it.
    void hover(Point location);
    void hoverEnded();

    // Animations.
    static Animation spring() { return Animation::springResponse(0.32, 0.72); }
    static Animation toastIn() { return Animation::easeOut(0.18); }
    static Animation toastOut() { return Animation::easeOut(0.25); }
    static Animation tabChange() { return Animation::easeOut(0.18); }
    static Animation lightIn() { return Animation::easeOut(0.22); }
    static Animation lightOut() { return Animation::easeOut(0.28); }
    static constexpr double kToastSeconds = 2.4;

    // Texts.
    static constexpr const char* kMeetingModifierFirst = "请先选择蓝色功能键";
    static constexpr const char* kMeetingSteps = "先选择蓝色功能键，再选择绿色字符键";
    // "与" + name + "冲突".
    static std::string conflictText(const std::string& name);
    // "保存失败：" + the error's description.
    static std::string saveFailedText(const Error& error);

private:
    void changed(Channel channel, const Animation& animation);
    // Drops the meeting draft when the active feature left the meeting hot key.
    void activeFeatureMayHaveChanged();
    void storeModifierKey(ModifierKeySlot slot, BindableFunction function, KeyFeature feature);
    void scheduleToastEnd();

    Inputs inputs_;
    PreferencesStore store_;
    std::function<void(Channel)> onChange_;
    std::map<Channel, Motion> motions_;
    std::optional<KeyFeature> lastActive_;
    LoopHandle toastTimer_;
};

}  // namespace sivo
