#pragma once

#include "core/prefs/KeyBindingRegistry.h"
#include "core/prefs/MeetingHotkey.h"

namespace sivo {

// The meeting hot key as the key bindings have it.
struct MeetingHotkeyPreferences {
    static constexpr const char* customLabel = "自定义键";

    // The meeting binding when it is a chord (an empty label reads "自定义键");
    // anything else, unbound included, falls back to ⌥M. Reads the preferences on
    // every call.
    static MeetingHotkey hotkey();
    static MeetingHotkey hotkey(const KeyBindingRegistry& registry);
};

}  // namespace sivo
