#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/imk/InputMethodKit.h"

namespace sivo::ibus {

// IBus key events (key symbol, evdev key code, modifier state) as the framework
// layer's events: key downs with characters and flags, and presses and releases of
// modifiers as flag changes, so gestures on a bare modifier work. The PC keyboard
// stands for the platform's: Option = Alt, Command = Super, Control = Control, and
// left and right are told apart by key code. One translator per input context: it
// remembers which modifier keys are down.
class IBusKeyTranslator {
public:
    // IBus's modifier state bits.
    static constexpr std::uint32_t kShiftMask = 1u << 0;
    static constexpr std::uint32_t kLockMask = 1u << 1;
    static constexpr std::uint32_t kControlMask = 1u << 2;
    static constexpr std::uint32_t kMod1Mask = 1u << 3;  // Alt
    static constexpr std::uint32_t kMod4Mask = 1u << 6;  // Super as X reports it
    static constexpr std::uint32_t kSuperMask = 1u << 26;
    static constexpr std::uint32_t kMetaMask = 1u << 28;
    static constexpr std::uint32_t kReleaseMask = 1u << 30;
    // X key codes are evdev codes plus this.
    static constexpr std::uint16_t kX11KeyCodeOffset = 8;

    struct PCKey {
        std::uint16_t platformKeyCode;
        std::uint64_t modifierFlag;  // 0 for keys that are not modifiers
    };
    // The evdev key codes with a platform key code: letters, digits and punctuation
    // of the US layout, the editing keys, and the modifiers with their flag.
    static std::optional<PCKey> pcKey(std::uint16_t evdevKeyCode);

    // The platform's flags for an IBus state (before the key's own change).
    static std::uint64_t flagsFor(std::uint32_t state);

    // The event for one IBus key event; nothing for a key up that is not a
    // modifier's (the layer has no such events) and for a repeated modifier press.
    std::optional<imk::Event> translate(std::uint32_t keyval, std::uint16_t evdevKeyCode, std::uint32_t state,
                                        double timestamp);

    // Forgets the modifiers held down (the context lost the keyboard).
    void reset() { held_ = 0; }

private:
    std::uint64_t heldFlags() const;
    std::uint32_t held_ = 0;  // a bit per modifier key down, by its place in the table
};

}  // namespace sivo::ibus
