#include <gtest/gtest.h>

#include "shell/input/X11KeyMapper.h"

namespace sivo {
namespace {

namespace flags = imk::flags;
using Key = X11KeyMapper::Key;

imk::Event keyDown(std::uint16_t code, std::string characters, std::uint64_t modifiers = 0) {
    imk::Event e;
    e.type = imk::Event::keyDown;
    e.keyCode = code;
    e.characters = characters;
    e.charactersIgnoringModifiers = characters;
    e.modifierFlags = modifiers;
    return e;
}

imk::Event flagsChanged(std::uint16_t code, std::uint64_t modifiers) {
    imk::Event e;
    e.type = imk::Event::flagsChanged;
    e.keyCode = code;
    e.modifierFlags = modifiers;
    return e;
}

TEST(X11KeyMapper, TablesHoldTheStandardSymbols) {
    const std::vector<std::pair<std::uint16_t, std::int32_t>> special = {
        {36, 0xFF0D},  {48, 0xFF09},  {51, 0xFF08},  {53, 0xFF1B},  {115, 0xFF50}, {116, 0xFF55},
        {119, 0xFF57}, {121, 0xFF56}, {123, 0xFF51}, {124, 0xFF53}, {125, 0xFF54}, {126, 0xFF52}};
    EXPECT_EQ(X11KeyMapper::specialKeys().size(), special.size());
    for (auto [code, symbol] : special) EXPECT_EQ(X11KeyMapper::specialKeys().at(code), symbol) << code;

    const std::vector<std::tuple<std::uint16_t, std::int32_t, std::uint64_t>> modifiers = {
        {54, 0xFFEC, flags::command},  {55, 0xFFEB, flags::command}, {56, 0xFFE1, flags::shift},
        {57, 0xFFE5, flags::capsLock}, {58, 0xFFE9, flags::option},  {59, 0xFFE3, flags::control},
        {60, 0xFFE2, flags::shift},    {61, 0xFFEA, flags::option},  {62, 0xFFE4, flags::control}};
    EXPECT_EQ(X11KeyMapper::modifierKeys().size(), modifiers.size());
    for (auto [code, symbol, flag] : modifiers) {
        EXPECT_EQ(X11KeyMapper::modifierKeys().at(code).keysym, symbol) << code;
        EXPECT_EQ(X11KeyMapper::modifierKeys().at(code).flag, flag) << code;
    }
}

TEST(X11KeyMapper, KeyDowns) {
    struct Case {
        const char* name;
        imk::Event event;
        bool composing;
        std::optional<Key> expected;
    };
    const Case cases[] = {
        {"a letter", keyDown(0, "a"), false, Key{'a', 0}},
        {"Shift gives the upper-case letter with the shift bit", keyDown(0, "A", flags::shift), false, Key{'A', 1}},
        {"Command chords go to the client", keyDown(8, "c", flags::command), false, std::nullopt},
        {"Command with a special key too", keyDown(36, "\r", flags::command), false, std::nullopt},
        {"Return", keyDown(36, "\r"), true, Key{0xFF0D, 0}},
        {"Control with Tab keeps the control bit", keyDown(48, "\t", flags::control), false, Key{0xFF09, 4}},
        {"Control with an arrow", keyDown(123, "\xEF\x9C\x82", flags::control), false, Key{0xFF51, 4}},
        {"Control with a letter makes a control character", keyDown(0, "\x01", flags::control), false, std::nullopt},
        {"keypad Enter is in no table", keyDown(76, "\x03"), true, std::nullopt},
        {"forward Delete is a function-key character", keyDown(117, "\xEF\x9C\xA8"), true, std::nullopt},
        {"F5 likewise", keyDown(96, "\xEF\x9C\x88"), false, std::nullopt},
        {"Option with a letter that makes å", keyDown(0, "å", flags::option), false, std::nullopt},
        {"Option with a digit that stays ASCII keeps the alt bit", keyDown(18, "1", flags::option), false, Key{'1', 8}},
        {"Caps Lock on while composing drops the lock bit", keyDown(0, "A", flags::capsLock), true, Key{'A', 0}},
        {"Caps Lock on with an empty input keeps it", keyDown(0, "A", flags::capsLock), false, Key{'A', 2}},
        {"no characters", keyDown(0, ""), false, std::nullopt},
        {"space", keyDown(49, " "), true, Key{' ', 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(X11KeyMapper::map(c.event, c.composing), c.expected) << c.name;
}

TEST(X11KeyMapper, ModifierChangesAndReleases) {
    constexpr std::int32_t release = X11KeyMapper::kReleaseMask;
    struct Case {
        const char* name;
        imk::Event event;
        std::optional<Key> expected;
    };
    const Case cases[] = {
        {"left Shift down", flagsChanged(56, flags::shift), Key{0xFFE1, 1}},
        {"left Shift up", flagsChanged(56, 0), Key{0xFFE1, release}},
        {"left Shift up while right Shift is held: no release", flagsChanged(56, flags::shift), Key{0xFFE1, 1}},
        {"right Option up while left Option is held: no release", flagsChanged(61, flags::option), Key{0xFFEA, 8}},
        {"Control up with Shift still held", flagsChanged(59, flags::shift), Key{0xFFE3, 1 | release}},
        {"Caps Lock on carries the state before: off", flagsChanged(57, flags::capsLock), Key{0xFFE5, 0}},
        {"Caps Lock off carries the state before: on", flagsChanged(57, 0), Key{0xFFE5, 2}},
        {"left Command down", flagsChanged(55, flags::command), Key{0xFFEB, 1 << 26}},
        {"the Function key is in no table", flagsChanged(63, flags::function), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(X11KeyMapper::mapModifier(c.event), c.expected) << c.name;
}

// Events from an X keyboard carry its key symbol: it names the key, whatever the
// layout made of the key code and characters.
TEST(X11KeyMapper, AnXKeySymbolNamesTheKey) {
    auto withSymbol = [](imk::Event e, std::uint32_t keysym) {
        e.keysym = keysym;
        return e;
    };
    constexpr std::int32_t release = X11KeyMapper::kReleaseMask;
    struct Case {
        const char* name;
        imk::Event event;
        bool modifier;
        std::optional<Key> expected;
    };
    const Case cases[] = {
        {"the symbol, not the place on the keyboard", withSymbol(keyDown(0, "a"), 'q'), false, Key{'q', 0}},
        {"BackSpace with no platform key code", withSymbol(keyDown(0xFFFF, "\b"), 0xFF08), false, Key{0xFF08, 0}},
        {"Control with a letter goes to the engine with the bit",
         withSymbol(keyDown(0, "\x01", flags::control), 'a'), false, Key{'a', 4}},
        {"Command chords still go to the client", withSymbol(keyDown(8, "c", flags::command), 'c'), false,
         std::nullopt},
        {"keypad Enter is in no table", withSymbol(keyDown(76, "\x03"), 0xFF8D), false, std::nullopt},
        {"a Latin-1 letter is not the engine's", withSymbol(keyDown(0, "\xC3\xA5"), 0xE5), false, std::nullopt},
        {"right Alt that reports ISO_Level3_Shift", withSymbol(flagsChanged(61, 0), 0xFE03), true,
         Key{0xFE03, release}},
        {"left Shift down keeps its symbol", withSymbol(flagsChanged(56, flags::shift), 0xFFE1), true, Key{0xFFE1, 1}},
    };
    for (const auto& c : cases) {
        const auto got = c.modifier ? X11KeyMapper::mapModifier(c.event) : X11KeyMapper::map(c.event, false);
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

}  // namespace
}  // namespace sivo
