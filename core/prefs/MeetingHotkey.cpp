#include "core/prefs/MeetingHotkey.h"

namespace sivo {

std::string_view symbol(MeetingHotkeyModifier modifier) {
    switch (modifier) {
        case MeetingHotkeyModifier::rightControl: return "⌃";
        case MeetingHotkeyModifier::leftOption: return "⌥";
        case MeetingHotkeyModifier::rightShift: return "⇧";
        case MeetingHotkeyModifier::rightCommand: return "⌘";
    }
    return {};
}

std::uint32_t carbonMask(MeetingHotkeyModifier modifier) {
    switch (modifier) {
        case MeetingHotkeyModifier::rightControl: return MeetingHotkey::control;
        case MeetingHotkeyModifier::leftOption: return MeetingHotkey::option;
        case MeetingHotkeyModifier::rightShift: return MeetingHotkey::shift;
        case MeetingHotkeyModifier::rightCommand: return MeetingHotkey::command;
    }
    return 0;
}

std::optional<MeetingHotkeyParts> MeetingHotkey::visualParts() const {
    constexpr std::uint32_t drawable = command | shift | option | control;
    if (carbonModifiers == 0 || (carbonModifiers & ~drawable) != 0) return std::nullopt;
    const auto& byKeyCode = meetingHotkeyCharactersByKeyCode();
    const auto found = byKeyCode.find(keyCode);
    if (found == byKeyCode.end()) return std::nullopt;
    MeetingHotkeyParts parts;
    parts.character = found->second;
    for (auto modifier : kAllMeetingHotkeyModifiers)
        if (carbonModifiers & carbonMask(modifier)) parts.modifiers.insert(modifier);
    return parts;
}

}  // namespace sivo
