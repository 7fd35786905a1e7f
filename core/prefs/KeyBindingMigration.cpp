// The older preferences layout: one engine action per physical language-switch
// key, Caps Lock as a flag, and the meeting hot key as three separate values.
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "core/prefs/KeyBindingRegistry.h"

namespace sivo {

namespace {

constexpr std::string_view kShiftAction = "sivo.keyboard.shiftAction";
constexpr std::string_view kCapsAction = "sivo.keyboard.capsAction";
constexpr std::string_view kControlAction = "sivo.keyboard.controlAction";
constexpr std::string_view kCapsKeepsCapsLock = "sivo.keyboard.capsKeepsCapsLock";
constexpr std::string_view kHotkeyKeyCode = "sivo.meeting.hotkeyKeyCode";
constexpr std::string_view kHotkeyModifiers = "sivo.meeting.hotkeyModifiers";
constexpr std::string_view kHotkeyLabel = "sivo.meeting.hotkeyLabel";

constexpr std::array<std::string_view, 7> kLegacyKeys = {
    kShiftAction, kCapsAction, kControlAction, kCapsKeepsCapsLock, kHotkeyKeyCode, kHotkeyModifiers, kHotkeyLabel,
};

// First match wins.
constexpr std::array<std::pair<std::string_view, ModifierKeySlot>, 3> kLanguageSwitchCandidates = {{
    {kShiftAction, ModifierKeySlot::leftShift},
    {kCapsAction, ModifierKeySlot::caps},
    {kControlAction, ModifierKeySlot::controlPair},
}};

const std::string* lookup(const PreferencesStore::Map& map, std::string_view key) {
    auto found = map.find(std::string(key));
    return found == map.end() ? nullptr : &found->second;
}

}  // namespace

std::optional<PreferencesStore::Map> KeyBindingRegistry::migrate(const PreferencesStore::Map& preferences) {
    bool anyLegacy = false;
    for (auto key : kLegacyKeys) anyLegacy = anyLegacy || lookup(preferences, key);
    if (!anyLegacy) return std::nullopt;

    PreferencesStore::Map result = preferences;
    auto assign = [&](BindableFunction function, const StoredBinding& stored) {
        result.insert_or_assign(storageKey(function), serialize(stored));
    };

    bool anyAction = false;
    for (const auto& [key, slot] : kLanguageSwitchCandidates) anyAction = anyAction || lookup(preferences, key);
    if (anyAction) {
        bool chosen = false;
        for (const auto& [key, slot] : kLanguageSwitchCandidates) {
            const std::string* action = lookup(preferences, key);
            if (!action || *action == "noop") continue;
            assign(BindableFunction::languageSwitch, StoredBinding::bound(KeyBinding::modifierTap(slot)));
            result.insert_or_assign(std::string(languageComposeKey), *action);
            chosen = true;
            break;
        }
        if (!chosen) assign(BindableFunction::languageSwitch, StoredBinding::unbound());
    }

    if (const std::string* keeps = lookup(preferences, kCapsKeepsCapsLock)) {
        assign(BindableFunction::capsLock, *keeps == "true"
                                               ? StoredBinding::bound(KeyBinding::modifierTap(ModifierKeySlot::caps))
                                               : StoredBinding::unbound());
    }

    const std::string* keyCodeText = lookup(preferences, kHotkeyKeyCode);
    const std::string* modifiersText = lookup(preferences, kHotkeyModifiers);
    auto keyCode = keyCodeText ? parseUInt32(*keyCodeText) : std::nullopt;
    auto modifiers = modifiersText ? parseUInt32(*modifiersText) : std::nullopt;
    if (keyCode && modifiers) {
        const std::string* labelText = lookup(preferences, kHotkeyLabel);
        std::string label = labelText ? *labelText : std::string();
        if (label.empty()) label = "自定义键";
        assign(BindableFunction::meetingRecording,
               StoredBinding::bound(KeyBinding::chord(*keyCode, *modifiers, std::move(label))));
    }

    for (auto key : kLegacyKeys) result.erase(std::string(key));
    return result;
}

}  // namespace sivo
