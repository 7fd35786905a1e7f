#include "shell/stage/KeyboardStage.h"

#include <algorithm>

#include "core/prefs/BindableFunction.h"
#include "core/prefs/KeyBindingRegistry.h"

namespace sivo {

namespace {

std::optional<ModifierKeySlot> modifierSlot(const std::optional<KeyBinding>& binding) {
    const auto* tap = binding ? binding->asModifierTap() : nullptr;
    return tap ? std::optional(tap->slot) : std::nullopt;
}

}  // namespace

KeyboardStage::KeyboardStage(Inputs inputs, PreferencesStore store)
    : inputs_(std::move(inputs)), store_(std::move(store)) {}

KeyboardStage::~KeyboardStage() { toastTimer_.cancel(); }

void KeyboardStage::update(Inputs inputs) {
    inputs_ = std::move(inputs);
    activeFeatureMayHaveChanged();
}

void KeyboardStage::setPage(int page) {
    inputs_.page = page;
    activeFeatureMayHaveChanged();
}

void KeyboardStage::activeFeatureMayHaveChanged() {
    const KeyFeature active = currentFeature();
    const bool switched = lastActive_ && *lastActive_ != active;
    lastActive_ = active;
    // A half-made hot key does not survive a change of tab or page.
    if (switched && active != KeyFeature::meetingRecording && meetingDraftModifier) {
        meetingDraftModifier.reset();
        changed(Channel::keys, Animation::none());
    }
}

const KeyboardStage::Motion& KeyboardStage::motion(Channel channel) const {
    static const Motion still;
    const auto found = motions_.find(channel);
    return found == motions_.end() ? still : found->second;
}

ui::Animated KeyboardStage::animated(Channel channel, double value) const {
    const Motion& m = motion(channel);
    return {value, m.animation, static_cast<double>(m.serial)};
}

void KeyboardStage::changed(Channel channel, const Animation& animation) {
    Motion& m = motions_[channel];
    m.animation = animation;
    ++m.serial;
    if (onChange_) onChange_(channel);
}

void KeyboardStage::appear() {
    const KeyBindingRegistry registry(store_);
    voiceSlot = modifierSlot(registry.binding(BindableFunction::voice));
    translateSlot = modifierSlot(registry.binding(BindableFunction::translate));
    lastActive_ = currentFeature();
    changed(Channel::keys, Animation::none());
}

void KeyboardStage::disappear() { toastTimer_.cancel(); }

KeyFeature KeyboardStage::activeFeature(int page) const {
    const auto chosen = selectedFeatures.find(page);
    if (chosen != selectedFeatures.end()) return chosen->second;
    const auto& pages = inputs_.pages;
    if (page < 0 || page >= static_cast<int>(pages.size()) || pages[page].features.empty())
        return KeyFeature::switchLanguage;
    return pages[page].features.front();
}

KeyFeature KeyboardStage::currentFeature() const {
    const int last = std::max(static_cast<int>(inputs_.pages.size()) - 1, 0);
    return activeFeature(std::clamp(inputs_.page, 0, last));
}

void KeyboardStage::selectFeature(int page, KeyFeature feature) {
    selectedFeatures[page] = feature;
    changed(Channel::tabs, tabChange());
    activeFeatureMayHaveChanged();
}

KeyboardKeySet KeyboardStage::boundKeys(KeyFeature feature) const {
    auto keysOf = [](const std::optional<ModifierKeySlot>& slot) {
        return slot ? physicalKeys(*slot) : KeyboardKeySet{};
    };
    switch (feature) {
        case KeyFeature::switchLanguage: return keysOf(inputs_.langKey());
        case KeyFeature::capsLock: return inputs_.capsLock() ? KeyboardKeySet{KeyboardKeyID::caps()} : KeyboardKeySet{};
        case KeyFeature::candidates: return {KeyboardKeyID::tab()};
        case KeyFeature::tips: return {KeyboardKeyID::character(MeetingHotkeyCharacter::backtick)};
        case KeyFeature::voiceInput: return keysOf(voiceSlot);
        case KeyFeature::translateSelect:
        case KeyFeature::translateCompose:
        case KeyFeature::translateVoice: return keysOf(translateSlot);
        case KeyFeature::fuzzyPinyin:
        case KeyFeature::meetingRecording:
        case KeyFeature::translateLanguage: return {};
    }
    return {};
}

std::string KeyboardStage::saveFailedText(const Error& error) { return "保存失败：" + error.message; }

std::string KeyboardStage::conflictText(const std::string& name) { return "与" + name + "冲突"; }

void KeyboardStage::tap(const KeyboardKeyID& key, KeyFeature feature) {
    if (feature == KeyFeature::meetingRecording) return tapMeetingKey(key);
    if (!isCandidateKey(feature, key)) return flash(std::string(refusalText(feature)));
    switch (feature) {
        case KeyFeature::tips: return flash(std::string(refusalText(feature)));
        case KeyFeature::capsLock:
            // The Caps Lock function claims no key: no conflict check.
            inputs_.capsLock.write(!inputs_.capsLock());
            changed(Channel::keys, spring());
            if (inputs_.apply) inputs_.apply();
            return;
        case KeyFeature::switchLanguage: {
            const auto chosen = slot(feature, key);
            if (!chosen) return flash(std::string(refusalText(feature)));
            if (auto other = conflictHit(KeyBinding::modifierTap(*chosen), BindableFunction::languageSwitch))
                return flash(conflictText(*other));
            inputs_.langKey.write(*chosen);
            changed(Channel::keys, spring());
            if (inputs_.apply) inputs_.apply();
            return;
        }
        case KeyFeature::voiceInput:
        case KeyFeature::translateSelect:
        case KeyFeature::translateCompose:
        case KeyFeature::translateVoice: {
            const auto chosen = slot(feature, key);
            if (!chosen) return flash(std::string(refusalText(feature)));
            return storeModifierKey(*chosen, *boundFunction(feature), feature);
        }
        default: return flash(std::string(refusalText(feature)));
    }
}

void KeyboardStage::storeModifierKey(ModifierKeySlot chosen, BindableFunction function, KeyFeature feature) {
    const KeyBinding binding = KeyBinding::modifierTap(chosen);
    if (auto other = conflictHit(binding, function)) return flash(conflictText(*other));
    // The key shows as bound, and the input method hears of it, only once it is
    // stored: a failed write keeps the old key.
    const auto stored = KeyBindingRegistry(store_).setBinding(binding, function);
    if (!stored) return flash(saveFailedText(stored.error()));
    if (!stored->empty()) return flash(conflictText(std::string(displayName(stored->front()))));
    (feature == KeyFeature::voiceInput ? voiceSlot : translateSlot) = chosen;
    changed(Channel::keys, spring());
    KeyBindingRegistry::postKeyBindingsDidChange();
}

void KeyboardStage::tapMeetingKey(const KeyboardKeyID& key) {
    if (auto modifier = meetingModifier(key)) {
        if (meetingDraftModifier != modifier) {
            meetingDraftModifier = modifier;
            changed(Channel::keys, spring());
        }
        return;
    }
    const auto character = key.characterKey();
    if (!character) return flash(kMeetingSteps);
    if (!meetingDraftModifier) return flash(kMeetingModifierFirst);
    const MeetingHotkey hotkey{keyCode(*character), carbonMask(*meetingDraftModifier),
                               std::string(symbol(*meetingDraftModifier)) + label(*character)};
    if (auto other = conflictHit(KeyBinding::chord(hotkey.keyCode, hotkey.carbonModifiers, hotkey.label),
                                 BindableFunction::meetingRecording))
        return flash(conflictText(*other));
    inputs_.meetingHotkey.write(hotkey);
    meetingDraftModifier.reset();
    changed(Channel::keys, spring());
    if (inputs_.applyMeetingHotkey) inputs_.applyMeetingHotkey(hotkey);
}

std::optional<std::string> KeyboardStage::conflictHit(const KeyBinding& binding, BindableFunction function) const {
    const KeyBindingRegistry registry(store_);
    std::map<BindableFunction, KeyBinding> existing;
    for (auto other : kAllBindableFunctions) {
        if (other == function) continue;
        if (auto current = registry.binding(other)) existing.emplace(other, std::move(*current));
    }
    const auto conflicts = KeyBindingRegistry::conflictingFunctions(binding, function, existing);
    if (conflicts.empty()) return std::nullopt;
    return std::string(displayName(conflicts.front()));
}

void KeyboardStage::flash(const std::string& text) {
    if (toast == text) return;  // the same text keeps its time
    toast = text;
    changed(Channel::toast, toastIn());
    scheduleToastEnd();
}

void KeyboardStage::scheduleToastEnd() {
    toastTimer_.cancel();
    toastTimer_ = MainLoop::main().postAfter(kToastSeconds, [this] {
        toast.reset();
        changed(Channel::toast, toastOut());
    });
}

void KeyboardStage::bindingChanged(const Animation& animation) { changed(Channel::keys, animation); }

void KeyboardStage::candidateBarHover(bool inside) {
    barHovering = inside;
    if (inputs_.onCandidateBarHover) inputs_.onCandidateBarHover(inside);
}

void KeyboardStage::hover(Point location) {
    pointer = location;
    if (lightPresence < 1) {
        lightPresence = 1;
        changed(Channel::light, lightIn());
    } else if (onChange_) {
        onChange_(Channel::light);
    }
}

void KeyboardStage::hoverEnded() {
    lightPresence = 0;
    changed(Channel::light, lightOut());
}

}  // namespace sivo
