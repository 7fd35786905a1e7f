#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/prefs/KeyBinding.h"
#include "core/prefs/ModifierKeySlot.h"

namespace sivo {

// The seven functions that can be bound to keys, in their fixed order.
enum class BindableFunction { languageSwitch, capsLock, voice, translate, tips, candidateExpand, meetingRecording };

inline constexpr std::array<BindableFunction, 7> kAllBindableFunctions = {
    BindableFunction::languageSwitch,   BindableFunction::capsLock, BindableFunction::voice,
    BindableFunction::translate,        BindableFunction::tips,     BindableFunction::candidateExpand,
    BindableFunction::meetingRecording,
};

// "languageSwitch", "capsLock", "voice", "translate", "tips", "candidateExpand", "meeting".
std::string_view rawValue(BindableFunction function);
std::optional<BindableFunction> bindableFunction(std::string_view rawValue);
// "中英切换", "大写锁定", ...
std::string_view displayName(BindableFunction function);
// Shown but not changeable (tips and candidate expansion).
bool isReadonly(BindableFunction function);
// The modifier slots the settings keyboard offers, in order; empty for the
// functions that are not bound to a bare modifier.
std::vector<ModifierKeySlot> candidateSlots(BindableFunction function);
// The binding that applies while nothing readable is stored.
std::optional<KeyBinding> defaultBinding(BindableFunction function);
// The preference key: "sivo.keys." + raw value.
std::string storageKey(BindableFunction function);

}  // namespace sivo
