#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "core/prefs/BindableFunction.h"
#include "core/prefs/MeetingHotkey.h"
#include "core/prefs/ModifierKeySlot.h"
#include "shell/stage/KeyboardKeyID.h"

namespace sivo {

struct PixelSprite;

// What a page of the drawn keyboard can show, in tab order.
enum class KeyFeature {
    switchLanguage,
    capsLock,
    candidates,
    tips,
    fuzzyPinyin,
    voiceInput,
    meetingRecording,
    translateSelect,
    translateCompose,
    translateVoice,
    translateLanguage,
};

inline constexpr std::array<KeyFeature, 11> kAllKeyFeatures = {
    KeyFeature::switchLanguage,    KeyFeature::capsLock,
    KeyFeature::candidates,        KeyFeature::tips,
    KeyFeature::fuzzyPinyin,       KeyFeature::voiceInput,
    KeyFeature::meetingRecording,  KeyFeature::translateSelect,
    KeyFeature::translateCompose,  KeyFeature::translateVoice,
    KeyFeature::translateLanguage,
};

// The case name, also the feature's id ("switchLanguage", "fuzzyPinyin", …).
std::string_view rawValue(KeyFeature feature);
// Exact match of a case name; nothing otherwise ("voice" names no feature).
std::optional<KeyFeature> keyFeature(std::string_view rawValue);
// The tab text: "切换中英文", "切换大小写", "候选词", …
std::string_view title(KeyFeature feature);
// The tab's pixel icon.
const PixelSprite& icon(KeyFeature feature);

// The keys the feature may be bound to, in order (drawn as candidates). The meeting
// feature lists the keys of its modifier step.
const std::vector<KeyboardKeyID>& candidateKeys(KeyFeature feature);
bool isCandidateKey(KeyFeature feature, const KeyboardKeyID& key);
// The modifier slot a key gives for the feature; nothing for a key it does not take.
std::optional<ModifierKeySlot> slot(KeyFeature feature, const KeyboardKeyID& key);
// The keys a slot lights: the Control pair both Controls.
KeyboardKeySet physicalKeys(ModifierKeySlot slot);
// The registry function the feature binds: the three translate features share
// `translate`; nothing for the features that bind no key.
std::optional<BindableFunction> boundFunction(KeyFeature feature);
// The toast shown when the feature does not take a clicked key.
std::string_view refusalText(KeyFeature feature);
bool isTranslateKeyFeature(KeyFeature feature);

// The meeting hot key's modifier step: the stage key that picks each modifier
// (right Control, left Option, right Shift, right Command) and back.
std::optional<MeetingHotkeyModifier> meetingModifier(const KeyboardKeyID& key);
KeyboardKeyID stageKey(MeetingHotkeyModifier modifier);
// "⌃", "⌥", "⇧", "⌘": the modifier's symbol in a hot key's label.
std::string_view symbol(MeetingHotkeyModifier modifier);
// Its Carbon modifier bit: control 0x1000, option 0x800, shift 0x200, command 0x100.
std::uint32_t carbonMask(MeetingHotkeyModifier modifier);

}  // namespace sivo
