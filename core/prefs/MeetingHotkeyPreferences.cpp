#include "core/prefs/MeetingHotkeyPreferences.h"

namespace sivo {

MeetingHotkey MeetingHotkeyPreferences::hotkey() { return hotkey(KeyBindingRegistry()); }

MeetingHotkey MeetingHotkeyPreferences::hotkey(const KeyBindingRegistry& registry) {
    const auto binding = registry.binding(BindableFunction::meetingRecording);
    const KeyBinding::Chord* chord = binding ? binding->asChord() : nullptr;
    if (!chord) return MeetingHotkey::fallback();
    return {chord->keyCode, chord->carbonModifiers, chord->label.empty() ? customLabel : chord->label};
}

}  // namespace sivo
