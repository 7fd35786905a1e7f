// The meeting hot key: which binding it takes, and how the keyboard draws it.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include "core/prefs/MeetingHotkey.h"
#include "core/prefs/MeetingHotkeyPreferences.h"
#include "testing/doubles/ScratchFolder.h"

namespace sivo {
namespace {

using M = MeetingHotkeyModifier;
using C = MeetingHotkeyCharacter;

TEST(MeetingHotkeyCharacter, FortyEightKeysWithTheirCodesAndCapLabels) {
    ASSERT_EQ(allMeetingHotkeyCharacters().size(), 48u);
    EXPECT_EQ(allMeetingHotkeyCharacters().front(), C::backtick);
    EXPECT_EQ(allMeetingHotkeyCharacters().back(), C::space);
    const struct {
        C character;
        std::uint32_t keyCode;
        const char* label;
    } cases[] = {
        {C::backtick, 50, "`"},   {C::one, 18, "1"},   {C::zero, 29, "0"},  {C::q, 12, "Q"},
        {C::a, 0, "A"},           {C::m, 46, "M"},     {C::slash, 44, "/"}, {C::space, 49, "Space"},
        {C::backslash, 42, "\\"}, {C::quote, 39, "'"}, {C::minus, 27, "-"}, {C::period, 47, "."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keyCode(c.character), c.keyCode) << c.label;
        EXPECT_EQ(label(c.character), c.label);
        EXPECT_EQ(meetingHotkeyCharactersByKeyCode().at(c.keyCode), c.character) << c.label;
    }
    // Every key has its own code, so the table has one entry per key.
    EXPECT_EQ(meetingHotkeyCharactersByKeyCode().size(), 48u);
}

struct PartsCase {
    const char* name;
    MeetingHotkey hotkey;
    std::optional<MeetingHotkeyParts> parts;
};

void PrintTo(const PartsCase& c, std::ostream* out) { *out << c.name; }

class MeetingHotkeyPartsTest : public ::testing::TestWithParam<PartsCase> {};

TEST_P(MeetingHotkeyPartsTest, DrawsWhatTheKeyboardCanShow) {
    EXPECT_EQ(GetParam().hotkey.visualParts(), GetParam().parts);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MeetingHotkeyPartsTest,
    ::testing::Values(
        PartsCase{"optionM", MeetingHotkey::fallback(), MeetingHotkeyParts{{M::leftOption}, C::m}},
        PartsCase{"commandShiftK", {40, 0x300, "⇧⌘K"}, MeetingHotkeyParts{{M::rightCommand, M::rightShift}, C::k}},
        PartsCase{"everyModifierOnSpace",
                  {49, 0x1B00, ""},
                  MeetingHotkeyParts{{M::rightControl, M::leftOption, M::rightShift, M::rightCommand}, C::space}},
        PartsCase{"capsLock", {46, 0x400 | 0x800, "⇪⌥M"}, std::nullopt},
        PartsCase{"noModifier", {46, 0, "M"}, std::nullopt},
        PartsCase{"functionKeyF5", {96, 0x800, "⌥F5"}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

class MeetingHotkeyPreferencesTest : public ::testing::Test {
protected:
    KeyBindingRegistry registry() const { return KeyBindingRegistry(PreferencesStore(scratch_.path() / "p.json")); }
    void store(const std::string& value) const {
        ASSERT_TRUE(PreferencesStore(scratch_.path() / "p.json").set("sivo.keys.meeting", value));
    }
    ScratchFolder scratch_;
};

TEST_F(MeetingHotkeyPreferencesTest, AChordIsTheHotKeyAndAnythingElseFallsBackToOptionM) {
    EXPECT_EQ(MeetingHotkeyPreferences::hotkey(registry()), MeetingHotkey::fallback());
    EXPECT_EQ(MeetingHotkey::fallback(), (MeetingHotkey{46, 0x800, "⌥M"}));

    store("chord:40:768:⇧⌘K");
    EXPECT_EQ(MeetingHotkeyPreferences::hotkey(registry()), (MeetingHotkey{40, 768, "⇧⌘K"}));
    store("chord:46:2048:");
    EXPECT_EQ(MeetingHotkeyPreferences::hotkey(registry()).label, "自定义键");

    for (const char* other : {"none", "modifier:rightOption", "compose:grave", "chord:x"}) {
        store(other);
        EXPECT_EQ(MeetingHotkeyPreferences::hotkey(registry()), MeetingHotkey::fallback()) << other;
    }
}

}  // namespace
}  // namespace sivo
