#pragma once

#include <compare>
#include <optional>
#include <set>
#include <string>

#include "core/prefs/MeetingHotkeyCharacter.h"

namespace sivo {

// A physical key of the drawn keyboard that a click can pick: one of the 48
// character keys (the space bar included) or one of nine modifier-like keys. The
// left Command key, Delete and Return have none.
class KeyboardKeyID {
public:
    enum class Kind { character, caps, shiftL, shiftR, controlL, controlR, optionL, optionR, commandR, tab };

    static KeyboardKeyID character(MeetingHotkeyCharacter c) { return KeyboardKeyID(Kind::character, c); }
    static KeyboardKeyID caps() { return KeyboardKeyID(Kind::caps); }
    static KeyboardKeyID shiftL() { return KeyboardKeyID(Kind::shiftL); }
    static KeyboardKeyID shiftR() { return KeyboardKeyID(Kind::shiftR); }
    static KeyboardKeyID controlL() { return KeyboardKeyID(Kind::controlL); }
    static KeyboardKeyID controlR() { return KeyboardKeyID(Kind::controlR); }
    static KeyboardKeyID optionL() { return KeyboardKeyID(Kind::optionL); }
    static KeyboardKeyID optionR() { return KeyboardKeyID(Kind::optionR); }
    static KeyboardKeyID commandR() { return KeyboardKeyID(Kind::commandR); }
    static KeyboardKeyID tab() { return KeyboardKeyID(Kind::tab); }

    Kind kind() const { return kind_; }
    // The character of a character key; nothing for the others.
    std::optional<MeetingHotkeyCharacter> characterKey() const {
        return kind_ == Kind::character ? std::optional(character_) : std::nullopt;
    }
    bool isCharacter() const { return kind_ == Kind::character; }

    // "caps", "shiftL", … and "character(M)" for a character key (its cap label).
    std::string name() const;

    auto operator<=>(const KeyboardKeyID&) const = default;
    bool operator==(const KeyboardKeyID&) const = default;

private:
    explicit KeyboardKeyID(Kind kind, MeetingHotkeyCharacter c = MeetingHotkeyCharacter::backtick)
        : kind_(kind), character_(c) {}

    Kind kind_;
    MeetingHotkeyCharacter character_;
};

using KeyboardKeySet = std::set<KeyboardKeyID>;

}  // namespace sivo
