#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "platform/imk/InputMethodKit.h"

namespace sivo {

// Key events to the engine's X11 key symbols and modifier mask. What it does not
// map goes straight to the client.
struct X11KeyMapper {
    X11KeyMapper() = delete;

    struct Key {
        std::int32_t keysym = 0;
        std::int32_t modifiers = 0;
        bool operator==(const Key&) const = default;
    };

    // X11 modifier bits.
    static constexpr std::int32_t kShiftMask = 1;
    static constexpr std::int32_t kLockMask = 2;
    static constexpr std::int32_t kControlMask = 4;
    static constexpr std::int32_t kAltMask = 8;
    static constexpr std::int32_t kSuperMask = 1 << 26;
    static constexpr std::int32_t kReleaseMask = 1 << 30;

    struct ModifierKey {
        std::int32_t keysym;
        std::uint64_t flag;
    };

    // Key code to key symbol (Return, Tab, BackSpace, Escape, Home, Prior, End,
    // Next and the arrows).
    static const std::unordered_map<std::uint16_t, std::int32_t>& specialKeys();
    // Key code to the modifier's key symbol and the flag that says it is down.
    static const std::unordered_map<std::uint16_t, ModifierKey>& modifierKeys();

    // A key down; `composing`: the engine holds a non-empty input.
    static std::optional<Key> map(const imk::Event& event, bool composing);
    // A modifier change (the event's flags are the state after it).
    static std::optional<Key> mapModifier(const imk::Event& event);

private:
    static std::int32_t rimeModifiers(std::uint64_t flags);
};

}  // namespace sivo
