#include "shell/input/X11KeyMapper.h"

#include "platform/base/Text.h"

namespace sivo {

const std::unordered_map<std::uint16_t, std::int32_t>& X11KeyMapper::specialKeys() {
    static const std::unordered_map<std::uint16_t, std::int32_t> table = {
        {36, 0xFF0D},  {48, 0xFF09},  {51, 0xFF08},  {53, 0xFF1B},  {115, 0xFF50}, {116, 0xFF55},
        {119, 0xFF57}, {121, 0xFF56}, {123, 0xFF51}, {124, 0xFF53}, {125, 0xFF54}, {126, 0xFF52},
    };
    return table;
}

const std::unordered_map<std::uint16_t, X11KeyMapper::ModifierKey>& X11KeyMapper::modifierKeys() {
    using namespace imk::flags;
    static const std::unordered_map<std::uint16_t, ModifierKey> table = {
        {54, {0xFFEC, command}}, {55, {0xFFEB, command}}, {56, {0xFFE1, shift}},
        {57, {0xFFE5, capsLock}}, {58, {0xFFE9, option}}, {59, {0xFFE3, control}},
        {60, {0xFFE2, shift}},   {61, {0xFFEA, option}},  {62, {0xFFE4, control}},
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
    if (event.keyCode == 57) return Key{found->second.keysym, mask ^ kLockMask};
    if ((event.modifierFlags & found->second.flag) == 0) mask |= kReleaseMask;
    return Key{found->second.keysym, mask};
}

}  // namespace sivo
