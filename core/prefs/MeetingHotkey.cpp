#include "core/prefs/MeetingHotkey.h"

namespace sivo {

std::optional<MeetingHotkeyParts> MeetingHotkey::visualParts() const {
    constexpr std::uint32_t drawable = command | shift | option | control;
    if (carbonModifiers == 0 || (carbonModifiers & ~drawable) != 0) return std::nullopt;
    const auto& byKeyCode = meetingHotkeyCharactersByKeyCode();
    const auto found = byKeyCode.find(keyCode);
    if (found == byKeyCode.end()) return std::nullopt;
    MeetingHotkeyParts parts;
    parts.character = found->second;
    if (carbonModifiers & control) parts.modifiers.insert(MeetingHotkeyModifier::rightControl);
    if (carbonModifiers & option) parts.modifiers.insert(MeetingHotkeyModifier::leftOption);
    if (carbonModifiers & shift) parts.modifiers.insert(MeetingHotkeyModifier::rightShift);
    if (carbonModifiers & command) parts.modifiers.insert(MeetingHotkeyModifier::rightCommand);
    return parts;
}

}  // namespace sivo
