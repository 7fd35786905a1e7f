#include <gtest/gtest.h>

#include "platform/ibus/IBusKeyTranslator.h"
#include "platform/imk/KeyCodes.h"

namespace sivo::ibus {
namespace {

namespace flags = imk::flags;
namespace keyCode = imk::keyCode;
using T = IBusKeyTranslator;

struct Step {
    std::uint32_t keyval;
    std::uint16_t evdev;
    std::uint32_t state;
};

struct Expect {
    int type;  // 0: no event
    std::uint16_t keyCode;
    std::uint64_t flags;
    const char* characters;
};

void run(const char* name, std::initializer_list<std::pair<Step, Expect>> steps) {
    IBusKeyTranslator translator;
    int i = 0;
    for (const auto& [step, expect] : steps) {
        const auto event = translator.translate(step.keyval, step.evdev, step.state, 1.0);
        SCOPED_TRACE(std::string(name) + " step " + std::to_string(i++));
        if (expect.type == 0) {
            EXPECT_FALSE(event.has_value());
            continue;
        }
        ASSERT_TRUE(event.has_value());
        EXPECT_EQ(event->type, expect.type);
        EXPECT_EQ(event->keyCode, expect.keyCode);
        EXPECT_EQ(event->modifierFlags, expect.flags);
        EXPECT_EQ(event->keysym, step.keyval);
        EXPECT_EQ(event->x11KeyCode, step.evdev + 8);
        if (expect.characters) {
            EXPECT_EQ(event->characters, expect.characters);
        }
    }
}

constexpr int down = imk::Event::keyDown;
constexpr int change = imk::Event::flagsChanged;
constexpr std::uint32_t up = T::kReleaseMask;

// What IBus reports for real keyboards (X on evdev): a modifier's press has the
// state before it, its release the state with its own bit.
TEST(IBusKeyTranslator, KeysAndModifierGestures) {
    run("letters type their characters at their place",
        {{{'n', 49, 0}, {down, 45, 0, "n"}}, {{'n', 49, up}, {0, 0, 0, nullptr}}});
    run("Shift with a letter", {{{'N', 49, T::kShiftMask}, {down, 45, flags::shift, "N"}}});
    run("a left Shift tap is a press and a release, kept apart from the right",
        {{{0xFFE1, 42, 0}, {change, keyCode::shift, flags::shift, ""}},
         {{0xFFE1, 42, T::kShiftMask | up}, {change, keyCode::shift, 0, ""}},
         {{0xFFE2, 54, 0}, {change, keyCode::rightShift, flags::shift, ""}}});
    run("one Shift released while the other is held keeps Shift on",
        {{{0xFFE1, 42, 0}, {change, keyCode::shift, flags::shift, ""}},
         {{0xFFE2, 54, T::kShiftMask}, {change, keyCode::rightShift, flags::shift, ""}},
         {{0xFFE1, 42, T::kShiftMask | up}, {change, keyCode::shift, flags::shift, ""}},
         {{0xFFE2, 54, T::kShiftMask | up}, {change, keyCode::rightShift, 0, ""}}});
    run("a held modifier's auto-repeat is no change",
        {{{0xFFE9, 56, 0}, {change, keyCode::option, flags::option, ""}},
         {{0xFFE9, 56, T::kMod1Mask}, {0, 0, 0, nullptr}}});
    run("right Alt is the right Option, whatever its symbol",
        {{{0xFE03, 100, 0}, {change, keyCode::rightOption, flags::option, ""}},
         {{0xFE03, 100, 0x80 | up}, {change, keyCode::rightOption, 0, ""}}});
    run("right Super is the right Command; its release carries Super and Mod4",
        {{{0xFFEC, 126, 0}, {change, keyCode::rightCommand, flags::command, ""}},
         {{0xFFEC, 126, T::kSuperMask | T::kMod4Mask | up}, {change, keyCode::rightCommand, 0, ""}}});
    run("Control with Shift held, then a letter with both",
        {{{0xFFE3, 29, T::kShiftMask}, {change, keyCode::control, flags::shift | flags::control, ""}},
         {{'A', 30, T::kShiftMask | T::kControlMask}, {down, 0, flags::shift | flags::control, "\x01"}}});
    run("Caps Lock changes once per toggle, on the press",
        {{{0xFFE5, 58, 0}, {change, keyCode::capsLock, flags::capsLock, ""}},
         {{0xFFE5, 58, T::kLockMask | up}, {0, 0, 0, nullptr}},
         {{0xFFE5, 58, T::kLockMask}, {change, keyCode::capsLock, 0, ""}}});
    run("the editing keys have their platform codes and characters",
        {{{0xFF1B, 1, 0}, {down, keyCode::escape, 0, "\x1b"}},
         {{0xFF08, 14, 0}, {down, keyCode::deleteKey, 0, "\b"}},
         {{0xFF0D, 28, 0}, {down, keyCode::returnKey, 0, "\r"}},
         {{' ', 57, 0}, {down, keyCode::space, 0, " "}},
         {{0xFF51, 105, 0}, {down, keyCode::leftArrow, 0, ""}}});
    run("a key with no place in the table still types its character",
        {{{0x1000439, 200, 0}, {down, 0xFFFF, 0, "\xD0\xB9"}}});
}

TEST(IBusKeyTranslator, ResetForgetsHeldModifiers) {
    IBusKeyTranslator translator;
    ASSERT_TRUE(translator.translate(0xFFE1, 42, 0, 0));
    translator.reset();
    // The context lost the keyboard with Shift down: the next press is a change again.
    const auto again = translator.translate(0xFFE1, 42, 0, 0);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->modifierFlags, flags::shift);
}

}  // namespace
}  // namespace sivo::ibus
