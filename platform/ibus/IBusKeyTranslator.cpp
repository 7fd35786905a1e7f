#include "platform/ibus/IBusKeyTranslator.h"

#include <array>

#include "platform/imk/KeyCodes.h"

namespace sivo::ibus {
namespace {

namespace k = imk::keyCode;
namespace f = imk::flags;

struct Row {
    std::uint16_t evdev;
    std::uint16_t platform;
    std::uint64_t flag;
};

// evdev code → the platform's key code on the same place of the keyboard.
constexpr Row kTable[] = {
    // modifiers first: their index is their bit in the held set
    {42, k::shift, f::shift},              // Shift_L
    {54, k::rightShift, f::shift},         // Shift_R
    {29, k::control, f::control},          // Control_L
    {97, k::rightControl, f::control},     // Control_R
    {56, k::option, f::option},            // Alt_L
    {100, k::rightOption, f::option},      // Alt_R (also ISO_Level3_Shift)
    {125, k::command, f::command},         // Super_L
    {126, k::rightCommand, f::command},    // Super_R
    {58, k::capsLock, f::capsLock},        // Caps_Lock
    // editing keys
    {1, k::escape, 0}, {14, k::deleteKey, 0}, {15, k::tab, 0}, {28, k::returnKey, 0}, {57, k::space, 0},
    {96, k::keypadEnter, 0}, {102, k::home, 0}, {103, k::upArrow, 0}, {104, k::pageUp, 0},
    {105, k::leftArrow, 0}, {106, k::rightArrow, 0}, {107, k::end, 0}, {108, k::downArrow, 0},
    {109, k::pageDown, 0}, {111, k::forwardDelete, 0},
    // the US layout's character keys
    {2, 18, 0}, {3, 19, 0}, {4, 20, 0}, {5, 21, 0}, {6, 23, 0}, {7, 22, 0}, {8, 26, 0}, {9, 28, 0},
    {10, 25, 0}, {11, 29, 0}, {12, 27, 0}, {13, 24, 0},                                     // 1-0 - =
    {16, 12, 0}, {17, 13, 0}, {18, 14, 0}, {19, 15, 0}, {20, 17, 0}, {21, 16, 0}, {22, 32, 0},
    {23, 34, 0}, {24, 31, 0}, {25, 35, 0}, {26, 33, 0}, {27, 30, 0},                        // q-p [ ]
    {30, 0, 0}, {31, 1, 0}, {32, 2, 0}, {33, 3, 0}, {34, 5, 0}, {35, 4, 0}, {36, 38, 0},
    {37, 40, 0}, {38, 37, 0}, {39, 41, 0}, {40, 39, 0}, {41, 50, 0}, {43, 42, 0},            // a-l ; ' ` backslash
    {44, 6, 0}, {45, 7, 0}, {46, 8, 0}, {47, 9, 0}, {48, 11, 0}, {49, 45, 0}, {50, 46, 0},
    {51, 43, 0}, {52, 47, 0}, {53, 44, 0},                                                  // z-m , . /
};
constexpr std::size_t kModifierRows = 9;

const Row* find(std::uint16_t evdev) {
    for (const Row& row : kTable)
        if (row.evdev == evdev) return &row;
    return nullptr;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The character a key symbol types: Latin-1 symbols are their code point, Unicode
// symbols carry it, the keys that type control characters type those.
std::optional<char32_t> characterOf(std::uint32_t keyval) {
    if ((keyval >= 0x20 && keyval <= 0x7E) || (keyval >= 0xA0 && keyval <= 0xFF)) return keyval;
    if ((keyval & 0xFF000000u) == 0x01000000u) return keyval & 0x00FFFFFFu;
    switch (keyval) {
        case 0xFF08: return 0x08;  // BackSpace
        case 0xFF09: return 0x09;  // Tab
        case 0xFF0D: return 0x0D;  // Return
        case 0xFF8D: return 0x03;  // KP_Enter
        case 0xFF1B: return 0x1B;  // Escape
        case 0xFFFF: return 0x7F;  // Delete
        case 0xFF80: return 0x20;  // KP_Space
        default: break;
    }
    if (keyval >= 0xFFAA && keyval <= 0xFFB9) return U"*+,-./0123456789"[keyval - 0xFFAA];  // keypad
    return std::nullopt;
}

}  // namespace

std::optional<IBusKeyTranslator::PCKey> IBusKeyTranslator::pcKey(std::uint16_t evdevKeyCode) {
    const Row* row = find(evdevKeyCode);
    if (!row) return std::nullopt;
    return PCKey{row->platform, row->flag};
}

std::uint64_t IBusKeyTranslator::flagsFor(std::uint32_t state) {
    std::uint64_t out = 0;
    if (state & kShiftMask) out |= f::shift;
    if (state & kLockMask) out |= f::capsLock;
    if (state & kControlMask) out |= f::control;
    if (state & kMod1Mask) out |= f::option;
    if (state & (kMod4Mask | kSuperMask)) out |= f::command;
    return out;
}

std::uint64_t IBusKeyTranslator::heldFlags() const {
    std::uint64_t out = 0;
    for (std::size_t i = 0; i < kModifierRows; ++i)
        if (held_ & (1u << i)) out |= kTable[i].flag;
    return out;
}

std::optional<imk::Event> IBusKeyTranslator::translate(std::uint32_t keyval, std::uint16_t evdevKeyCode,
                                                       std::uint32_t state, double timestamp) {
    const bool release = (state & kReleaseMask) != 0;
    const Row* row = find(evdevKeyCode);
    imk::Event event;
    event.timestamp = timestamp;
    event.keysym = keyval;
    event.x11KeyCode = static_cast<std::uint16_t>(evdevKeyCode + kX11KeyCodeOffset);

    if (row && row->flag != 0) {
        const auto index = static_cast<std::size_t>(row - kTable);
        const std::uint32_t bit = 1u << index;
        event.type = imk::Event::flagsChanged;
        event.keyCode = row->platform;
        if (row->flag == f::capsLock) {
            // One change per toggle: the lock's new state, on the press.
            if (release) return std::nullopt;
            event.modifierFlags = (flagsFor(state) & ~f::capsLock) | ((state & kLockMask) ? 0 : f::capsLock);
            return event;
        }
        if (!release && (held_ & bit)) return std::nullopt;  // auto-repeat of a held modifier
        if (release)
            held_ &= ~bit;
        else
            held_ |= bit;
        // The state carries the flags from before the change; this key's own flag
        // follows the keys held now, so releasing one Shift while the other is down
        // keeps Shift on.
        std::uint64_t flags = flagsFor(state) & ~row->flag;
        flags |= heldFlags() & row->flag;
        event.modifierFlags = flags;
        return event;
    }

    if (release) return std::nullopt;
    event.type = imk::Event::keyDown;
    event.keyCode = row ? row->platform : 0xFFFF;
    event.modifierFlags = flagsFor(state);
    if (auto c = characterOf(keyval)) {
        std::string plain;
        appendUtf8(plain, *c);
        event.charactersIgnoringModifiers = plain;
        // Control turns a letter into its control character, as a terminal would.
        if ((state & kControlMask) && ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z'))) {
            event.characters = std::string(1, static_cast<char>(*c & 0x1F));
        } else {
            event.characters = plain;
        }
    }
    return event;
}

}  // namespace sivo::ibus
