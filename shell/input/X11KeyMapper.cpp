#include "shell/input/X11KeyMapper.h"

#include "engine/X11Keysym.h"
#include "platform/base/Text.h"
#include "platform/imk/KeyCodes.h"

namespace sivo {

const std::unordered_map<std::uint16_t, std::int32_t>& X11KeyMapper::specialKeys() {
    namespace k = imk::keyCode;
    static const std::unordered_map<std::uint16_t, std::int32_t> table = {
        {k::returnKey, keysym::returnKey},
        {k::tab, keysym::tab},
        {k::deleteKey, keysym::backSpace},
        {k::escape, keysym::escape},
        {k::home, keysym::home},
        {k::pageUp, keysym::prior},
        {k::end, keysym::end},
        {k::pageDown, keysym::next},
        {k::leftArrow, keysym::left},
        {k::rightArrow, keysym::right},
        {k::downArrow, keysym::down},
        {k::upArrow, keysym::up},
    };
    return table;
}

const std::unordered_map<std::uint16_t, X11KeyMapper::ModifierKey>& X11KeyMapper::modifierKeys() {
    namespace k = imk::keyCode;
    namespace f = imk::flags;
    static const std::unordered_map<std::uint16_t, ModifierKey> table = {
        {k::rightCommand, {keysym::superR, f::command}},
        {k::command, {keysym::superL, f::command}},
        {k::shift, {keysym::shiftL, f::shift}},
        {k::capsLock, {keysym::capsLock, f::capsLock}},
        {k::option, {keysym::altL, f::option}},
        {k::control, {keysym::controlL, f::control}},
        {k::rightShift, {keysym::shiftR, f::shift}},
        {k::rightOption, {keysym::altR, f::option}},
        {k::rightControl, {keysym::controlR, f::control}},
    };
    return table;
}

std::int32_t X11KeyMapper::rimeModifiers(std::uint64_t flags) {
    std::int32_t mask = 0;
    if (flags & imk::flags::shift) mask |= kShiftMask;
    if (flags & imk::flags::capsLock) mask |= kLockMask;
    if (flags & imk::flags::control) mask |= kControlMask;
    if (flags & imk::flags::option) mask |= kAltMask;
    if (flags & imk::flags::command) mask |= kSuperMask;
    return mask;
}

std::optional<X11KeyMapper::Key> X11KeyMapper::map(const imk::Event& event, bool composing) {
    // Command shortcuts always belong to the client.
    if (event.modifierFlags & imk::flags::command) return std::nullopt;
    std::int32_t mask = rimeModifiers(event.modifierFlags);
    if (composing) mask &= ~kLockMask;
    if (event.keysym != 0) {
        // An X keyboard named the key itself; the same keys as below reach the engine.
        const auto symbol = static_cast<std::int32_t>(event.keysym);
        if (symbol >= 0x20 && symbol <= 0x7E) return Key{symbol, mask};
        for (const auto& [code, special] : specialKeys())
            if (special == symbol) return Key{symbol, mask};
        return std::nullopt;
    }
    if (auto special = specialKeys().find(event.keyCode); special != specialKeys().end())
        return Key{special->second, mask};
    if (event.characters.empty()) return std::nullopt;
    const std::u32string scalars = text::toCodePoints(event.characters);
    if (scalars.empty() || scalars[0] < 0x20 || scalars[0] > 0x7E) return std::nullopt;
    return Key{static_cast<std::int32_t>(scalars[0]), mask};
}

std::optional<X11KeyMapper::Key> X11KeyMapper::mapModifier(const imk::Event& event) {
    auto found = modifierKeys().find(event.keyCode);
    if (found == modifierKeys().end()) return std::nullopt;
    std::int32_t mask = rimeModifiers(event.modifierFlags);
    // The lock bit carries the state from before the change.
    if (event.keyCode == imk::keyCode::capsLock) return Key{found->second.keysym, mask ^ kLockMask};
    if ((event.modifierFlags & found->second.flag) == 0) mask |= kReleaseMask;
    // An X keyboard's own symbol for the modifier (ISO_Level3_Shift on a right Alt).
    const std::int32_t symbol = event.keysym != 0 ? static_cast<std::int32_t>(event.keysym) : found->second.keysym;
    return Key{symbol, mask};
}

}  // namespace sivo
