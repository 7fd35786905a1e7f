#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace sivo {

// The 48 character keys a meeting hot key may use, in keyboard order: the number
// row, the three letter rows with their punctuation, and the space bar.
enum class MeetingHotkeyCharacter {
    backtick,
    one,
    two,
    three,
    four,
    five,
    six,
    seven,
    eight,
    nine,
    zero,
    minus,
    equal,
    q,
    w,
    e,
    r,
    t,
    y,
    u,
    i,
    o,
    p,
    leftBracket,
    rightBracket,
    backslash,
    a,
    s,
    d,
    f,
    g,
    h,
    j,
    k,
    l,
    semicolon,
    quote,
    z,
    x,
    c,
    v,
    b,
    n,
    m,
    comma,
    period,
    slash,
    space,
};

// Every case in keyboard order.
const std::array<MeetingHotkeyCharacter, 48>& allMeetingHotkeyCharacters();

// The key-cap text: letters upper case ("Q"), digits as they are, punctuation as the
// one character the key types without Shift ("`", "/"), and "Space".
std::string label(MeetingHotkeyCharacter character);
// The macOS ANSI virtual key code of the key (m is 46, space 49).
std::uint32_t keyCode(MeetingHotkeyCharacter character);
// Key code to character, built once from every case.
const std::map<std::uint32_t, MeetingHotkeyCharacter>& meetingHotkeyCharactersByKeyCode();

}  // namespace sivo
