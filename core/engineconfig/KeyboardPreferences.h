#pragma once

#include <optional>
#include <string_view>

#include "core/engineconfig/CandidateLayout.h"
#include "core/engineconfig/KeyboardSwitchLayout.h"
#include "core/prefs/PreferencesStore.h"
#include "platform/base/Result.h"

namespace sivo {

// The keyboard settings the engine's patch blocks are built from, read from (and
// the layout written to) the preferences and the key bindings. Every call reads
// the preferences file again.
struct KeyboardPreferences {
    static constexpr std::string_view candidatePageSizeKey = "sivo.keyboard.candidatePageSize";
    static constexpr std::string_view fuzzyPinyinKey = "sivo.keyboard.fuzzyPinyin";

    // The language key (a bare-modifier binding of languageSwitch) gets the stored
    // compose action (commitCode when absent or unknown); the other keys noop.
    // Caps Lock keeps its function when capsLock is bound to the Caps key.
    static KeyboardSwitchLayout layout(const PreferencesStore& store = PreferencesStore());
    // Stores a layout as bindings and compose action; posts nothing (the caller
    // announces the change). A binding that collides with another function stays
    // as it was; a failed write is reported.
    static Result<void> setLayout(const KeyboardSwitchLayout& layout,
                                  const PreferencesStore& store = PreferencesStore());

    // The stored page size clamped into 3...9; 6 when absent or not a decimal number.
    static CandidateLayout candidateLayout(const PreferencesStore& store = PreferencesStore());
    static CandidateLayout candidateLayout(const std::optional<std::string>& storedPageSize);
};

}  // namespace sivo
