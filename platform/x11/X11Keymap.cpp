#include "platform/x11/X11Keymap.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <unordered_map>

#include "platform/desktop/HotKeyService.h"
#include "platform/desktop/InputEvent.h"

namespace sivo::x11 {

namespace {

// Virtual key codes of the ANSI keyboard and the unshifted key symbols of a US map.
const std::unordered_map<std::uint16_t, std::uint32_t>& virtualKeys() {
    static const std::unordered_map<std::uint16_t, std::uint32_t> table = {
        {0, 'a'}, {1, 's'}, {2, 'd'}, {3, 'f'}, {4, 'h'}, {5, 'g'}, {6, 'z'}, {7, 'x'}, {8, 'c'}, {9, 'v'},
        {11, 'b'}, {12, 'q'}, {13, 'w'}, {14, 'e'}, {15, 'r'}, {16, 'y'}, {17, 't'}, {18, '1'}, {19, '2'},
        {20, '3'}, {21, '4'}, {22, '6'}, {23, '5'}, {24, '='}, {25, '9'}, {26, '7'}, {27, '-'}, {28, '8'},
        {29, '0'}, {30, ']'}, {31, 'o'}, {32, 'u'}, {33, '['}, {34, 'i'}, {35, 'p'}, {37, 'l'}, {38, 'j'},
        {39, '\''}, {40, 'k'}, {41, ';'}, {42, '\\'}, {43, ','}, {44, '/'}, {45, 'n'}, {46, 'm'}, {47, '.'},
        {50, '`'}, {49, ' '},
        {36, 0xff0d},   // Return
        {48, 0xff09},   // Tab
        {51, 0xff08},   // BackSpace
        {53, 0xff1b},   // Escape
        {76, 0xff8d},   // KP_Enter
        {115, 0xff50},  // Home
        {116, 0xff55},  // Prior
        {117, 0xffff},  // Delete
        {119, 0xff57},  // End
        {121, 0xff56},  // Next
        {123, 0xff51},  // Left
        {124, 0xff53},  // Right
        {125, 0xff54},  // Down
        {126, 0xff52},  // Up
        {122, 0xffbe}, {120, 0xffbf}, {99, 0xffc0}, {118, 0xffc1}, {96, 0xffc2}, {97, 0xffc3},  // F1-F6
        {98, 0xffc4}, {100, 0xffc5}, {101, 0xffc6}, {109, 0xffc7}, {103, 0xffc8}, {111, 0xffc9},  // F7-F12
    };
    return table;
}

// The same table the other way round: every key the X server reports is looked up
// here, so no walk over the table per key.
const std::unordered_map<std::uint32_t, std::uint16_t>& keysToVirtual() {
    static const std::unordered_map<std::uint32_t, std::uint16_t> table = [] {
        std::unordered_map<std::uint32_t, std::uint16_t> out;
        for (const auto& [key, sym] : virtualKeys()) out.emplace(sym, key);
        return out;
    }();
    return table;
}

}  // namespace

X11Keymap::X11Keymap(xcb_connection_t* connection) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    minKeycode_ = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto* mapping = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count), nullptr);
    if (mapping) {
        perKeycode_ = mapping->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping);
        keysyms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(mapping));
        std::free(mapping);
    }
    modifierKeys_.resize(8);
    auto* modifiers = xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
    if (modifiers) {
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(modifiers);
        const int per = modifiers->keycodes_per_modifier;
        for (int m = 0; m < 8; ++m)
            for (int i = 0; i < per; ++i)
                if (codes[m * per + i]) modifierKeys_[m].push_back(codes[m * per + i]);
        std::free(modifiers);
    }
}

std::uint32_t X11Keymap::keysymOfVirtualKey(std::uint16_t virtualKey) {
    auto found = virtualKeys().find(virtualKey);
    return found == virtualKeys().end() ? 0 : found->second;
}

std::optional<std::uint16_t> X11Keymap::virtualKeyOfKeysym(std::uint32_t keysym) {
    auto found = keysToVirtual().find(keysym);
    if (found == keysToVirtual().end()) return std::nullopt;
    return found->second;
}

std::uint8_t X11Keymap::keycodeOf(std::uint32_t keysym) const {
    if (!keysym || perKeycode_ <= 0) return 0;
    // The unshifted column first, so 'm' finds the M key rather than some other.
    for (int column = 0; column < perKeycode_; ++column)
        for (std::size_t k = 0; k * perKeycode_ < keysyms_.size(); ++k)
            if (keysyms_[k * perKeycode_ + column] == keysym) return static_cast<std::uint8_t>(minKeycode_ + k);
    return 0;
}

std::uint32_t X11Keymap::keysymOf(std::uint8_t keycode) const {
    if (keycode < minKeycode_ || perKeycode_ <= 0) return 0;
    const std::size_t index = std::size_t(keycode - minKeycode_) * perKeycode_;
    return index < keysyms_.size() ? keysyms_[index] : 0;
}

std::uint16_t X11Keymap::modifierMaskOf(std::uint32_t keysym) const {
    const std::uint8_t keycode = keycodeOf(keysym);
    if (!keycode) return 0;
    for (int m = 0; m < 8; ++m)
        for (std::uint8_t k : modifierKeys_[m])
            if (k == keycode) return static_cast<std::uint16_t>(1u << m);
    return 0;
}

std::uint16_t X11Keymap::xModifiersOfCarbon(std::uint32_t carbon) {
    std::uint16_t mask = 0;
    if (carbon & HotKeyService::shiftKey) mask |= XCB_MOD_MASK_SHIFT;
    if (carbon & HotKeyService::alphaLock) mask |= XCB_MOD_MASK_LOCK;
    if (carbon & HotKeyService::controlKey) mask |= XCB_MOD_MASK_CONTROL;
    if (carbon & HotKeyService::optionKey) mask |= XCB_MOD_MASK_1;
    if (carbon & HotKeyService::cmdKey) mask |= XCB_MOD_MASK_4;
    return mask;
}

std::uint64_t X11Keymap::eventFlagsOfState(std::uint16_t state) {
    std::uint64_t flags = 0;
    if (state & XCB_MOD_MASK_SHIFT) flags |= event_flags::shift;
    if (state & XCB_MOD_MASK_LOCK) flags |= event_flags::alphaShift;
    if (state & XCB_MOD_MASK_CONTROL) flags |= event_flags::control;
    if (state & XCB_MOD_MASK_1) flags |= event_flags::alternate;
    if (state & XCB_MOD_MASK_4) flags |= event_flags::command;
    return flags;
}

}  // namespace sivo::x11
