#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "core/prefs/MeetingHotkeyCharacter.h"

namespace sivo {

// The modifier positions the settings keyboard lights up for a hot key.
enum class MeetingHotkeyModifier { rightControl, leftOption, rightShift, rightCommand };

inline constexpr std::array<MeetingHotkeyModifier, 4> kAllMeetingHotkeyModifiers = {
    MeetingHotkeyModifier::rightControl, MeetingHotkeyModifier::leftOption, MeetingHotkeyModifier::rightShift,
    MeetingHotkeyModifier::rightCommand};

// What the keyboard drawing shows of a hot key: its modifier positions and its key.
struct MeetingHotkeyParts {
    std::set<MeetingHotkeyModifier> modifiers;
    MeetingHotkeyCharacter character = MeetingHotkeyCharacter::m;
    bool operator==(const MeetingHotkeyParts&) const = default;
};

// The global key combination that starts and stops a meeting recording: a macOS
// virtual key code with a Carbon modifier mask, and its label.
struct MeetingHotkey {
    // Carbon's modifier bits.
    static constexpr std::uint32_t command = 0x100;
    static constexpr std::uint32_t shift = 0x200;
    static constexpr std::uint32_t capsLock = 0x400;
    static constexpr std::uint32_t option = 0x800;
    static constexpr std::uint32_t control = 0x1000;

    std::uint32_t keyCode = 0;
    std::uint32_t carbonModifiers = 0;
    std::string label;

    // ⌥M: key code 46 with Option.
    static MeetingHotkey fallback() { return {46, option, "⌥M"}; }

    // Nothing when the keyboard cannot draw it: no modifier, a modifier other than
    // Command, Shift, Option and Control (Caps Lock), or a key that is not one of the
    // 48 character keys (function keys, arrows, the keypad).
    std::optional<MeetingHotkeyParts> visualParts() const;

    bool operator==(const MeetingHotkey&) const = default;
};

}  // namespace sivo
