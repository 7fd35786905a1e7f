#pragma once

#include <cstdint>
#include <optional>
#include <vector>

typedef struct xcb_connection_t xcb_connection_t;

namespace sivo::x11 {

// The platform's virtual key codes (positions on an ANSI keyboard) and its modifier
// flags against the X server's key codes, key symbols and modifier masks, as the
// server's keyboard map has them when read.
class X11Keymap {
public:
    explicit X11Keymap(xcb_connection_t* connection);

    // The key symbol a virtual key code stands for (its unshifted one), or 0.
    static std::uint32_t keysymOfVirtualKey(std::uint16_t virtualKey);
    // The virtual key code of an unshifted key symbol.
    static std::optional<std::uint16_t> virtualKeyOfKeysym(std::uint32_t keysym);

    // The server's key code producing the key symbol (0 when none does).
    std::uint8_t keycodeOf(std::uint32_t keysym) const;
    // The unshifted key symbol of a server key code (0 when none).
    std::uint32_t keysymOf(std::uint8_t keycode) const;
    // The modifier mask whose keys include one producing the key symbol (Num_Lock's
    // is usually Mod2), or 0.
    std::uint16_t modifierMaskOf(std::uint32_t keysym) const;

    // Carbon's modifier mask (cmdKey, shiftKey, …) as X modifier bits: Command is
    // Super (Mod4), Option is Alt (Mod1).
    static std::uint16_t xModifiersOfCarbon(std::uint32_t carbonModifiers);
    // The event flags (event_flags) of an X modifier state.
    static std::uint64_t eventFlagsOfState(std::uint16_t state);

private:
    std::uint8_t minKeycode_ = 8;
    int perKeycode_ = 0;
    std::vector<std::uint32_t> keysyms_;
    std::vector<std::vector<std::uint8_t>> modifierKeys_;  // 8 modifiers, their key codes
};

}  // namespace sivo::x11
