#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/prefs/BindableFunction.h"
#include "core/prefs/KeyBinding.h"
#include "core/prefs/KeyBindingRegistry.h"
#include "core/prefs/ModifierKeySlot.h"

namespace sivo {
namespace {

using S = ModifierKeySlot;
using P = PhysicalModifier;
using F = BindableFunction;
using Stored = KeyBindingRegistry::StoredBinding;

// --- the seven functions ----------------------------------------------------------

struct FunctionRow {
    F function;
    std::string raw;
    std::string displayName;
    bool readonly;
    std::vector<S> slots;
    KeyBinding defaultBinding;
};

TEST(KeyBindingFunctions, EveryFunctionHasItsNamesSlotsAndDefault) {
    const std::vector<FunctionRow> rows = {
        {F::languageSwitch,
         "languageSwitch",
         "中英切换",
         false,
         {S::leftShift, S::caps, S::controlPair},
         KeyBinding::modifierTap(S::leftShift)},
        {F::capsLock, "capsLock", "大写锁定", false, {S::caps}, KeyBinding::modifierTap(S::caps)},
        {F::voice,
         "voice",
         "语音",
         false,
         {S::rightOption, S::rightCommand, S::rightControl, S::rightShift},
         KeyBinding::modifierTap(S::rightOption)},
        {F::translate,
         "translate",
         "翻译",
         false,
         {S::rightOption, S::rightCommand, S::rightControl, S::rightShift},
         KeyBinding::modifierTap(S::rightCommand)},
        {F::tips, "tips", "选择Tips", true, {}, KeyBinding::composeKey("grave")},
        {F::candidateExpand, "candidateExpand", "候选卷轴", true, {}, KeyBinding::composeKey("Tab")},
        {F::meetingRecording, "meeting", "会议录音", false, {}, KeyBinding::chord(46, 2048, "⌥M")},
    };
    ASSERT_EQ(rows.size(), kAllBindableFunctions.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(kAllBindableFunctions[i], row.function);  // case order
        EXPECT_EQ(rawValue(row.function), row.raw);
        EXPECT_EQ(bindableFunction(row.raw), row.function);
        EXPECT_EQ(displayName(row.function), row.displayName);
        EXPECT_EQ(isReadonly(row.function), row.readonly);
        EXPECT_EQ(candidateSlots(row.function), row.slots);
        EXPECT_EQ(defaultBinding(row.function), row.defaultBinding);
        EXPECT_EQ(storageKey(row.function), "sivo.keys." + row.raw);
    }
    EXPECT_EQ(bindableFunction("meetingRecording"), std::nullopt);
    EXPECT_EQ(bindableFunction("Voice"), std::nullopt);
}

struct SlotRow {
    S slot;
    std::string raw;
    std::string displayName;
    std::vector<P> physical;
};

TEST(KeyBindingSlots, EverySlotHasItsNamesAndPhysicalKeys) {
    const std::vector<SlotRow> rows = {
        {S::leftShift, "leftShift", "左 Shift", {P::shiftL}},
        {S::controlPair, "controlPair", "左右 Control", {P::controlL, P::controlR}},
        {S::caps, "caps", "Caps Lock", {P::caps}},
        {S::rightOption, "rightOption", "右 Option", {P::optionR}},
        {S::rightCommand, "rightCommand", "右 Command", {P::commandR}},
        {S::rightControl, "rightControl", "右 Control", {P::controlR}},
        {S::rightShift, "rightShift", "右 Shift", {P::shiftR}},
    };
    ASSERT_EQ(rows.size(), kAllModifierKeySlots.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(kAllModifierKeySlots[i], row.slot);
        EXPECT_EQ(rawValue(row.slot), row.raw);
        EXPECT_EQ(modifierKeySlot(row.raw), row.slot);
        EXPECT_EQ(displayName(row.slot), row.displayName);
        EXPECT_EQ(physicalModifiers(row.slot), row.physical);
    }
}

// --- binding strings ------------------------------------------------------------

struct ParseCase {
    const char* name;
    std::string text;
    std::optional<Stored> stored;
    // The canonical string written back; empty when it is `text` itself.
    std::string canonical = {};
};

void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

class KeyBindingStringTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(KeyBindingStringTest, ReadsTheStoredFormAndWritesItBack) {
    const auto& c = GetParam();
    auto stored = KeyBindingRegistry::deserialize(c.text);
    EXPECT_EQ(stored, c.stored);
    if (stored) {
        EXPECT_EQ(KeyBindingRegistry::serialize(*stored), c.canonical.empty() ? c.text : c.canonical);
    }
}

Stored tap(S slot) { return Stored::bound(KeyBinding::modifierTap(slot)); }
Stored compose(std::string key) { return Stored::bound(KeyBinding::composeKey(std::move(key))); }
Stored chord(std::uint32_t code, std::uint32_t mask, std::string label) {
    return Stored::bound(KeyBinding::chord(code, mask, std::move(label)));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, KeyBindingStringTest,
    ::testing::Values(
        ParseCase{"none", "none", Stored::unbound()}, ParseCase{"leftShift", "modifier:leftShift", tap(S::leftShift)},
        ParseCase{"controlPair", "modifier:controlPair", tap(S::controlPair)},
        ParseCase{"caps", "modifier:caps", tap(S::caps)},
        ParseCase{"rightOption", "modifier:rightOption", tap(S::rightOption)},
        ParseCase{"rightCommand", "modifier:rightCommand", tap(S::rightCommand)},
        ParseCase{"rightControl", "modifier:rightControl", tap(S::rightControl)},
        ParseCase{"rightShift", "modifier:rightShift", tap(S::rightShift)},
        ParseCase{"composeGrave", "compose:grave", compose("grave")},
        ParseCase{"composeTab", "compose:Tab", compose("Tab")},
        ParseCase{"composeWithColon", "compose:a:b", compose("a:b")},
        ParseCase{"chord", "chord:46:2048:⌥M", chord(46, 2048, "⌥M")},
        ParseCase{"chordEmptyLabel", "chord:46:2048:", chord(46, 2048, "")},
        ParseCase{"chordLabelWithColons", "chord:46:2048:a:b:", chord(46, 2048, "a:b:")},
        ParseCase{"chordPlusSigns", "chord:+46:+2048:L", chord(46, 2048, "L"), "chord:46:2048:L"},
        ParseCase{"chordLeadingZeros", "chord:0046:0:L", chord(46, 0, "L"), "chord:46:0:L"},
        ParseCase{"chordLargest", "chord:4294967295:4294967295:L", chord(4294967295u, 4294967295u, "L")},
        // Refused forms.
        ParseCase{"noneCapital", "None", std::nullopt}, ParseCase{"empty", "", std::nullopt},
        ParseCase{"slotCase", "modifier:RightOption", std::nullopt},
        ParseCase{"slotUnknown", "modifier:leftOption", std::nullopt},
        ParseCase{"modifierBare", "modifier:", std::nullopt}, ParseCase{"modifierNoColon", "modifier", std::nullopt},
        ParseCase{"modifierPrefixCase", "Modifier:caps", std::nullopt},
        ParseCase{"composeBare", "compose:", std::nullopt}, ParseCase{"composeNoColon", "compose", std::nullopt},
        ParseCase{"chordTwoNumbers", "chord:46:2048", std::nullopt},
        ParseCase{"chordOneNumber", "chord:46", std::nullopt}, ParseCase{"chordBare", "chord", std::nullopt},
        ParseCase{"chordLetterMask", "chord:46:x:L", std::nullopt},
        ParseCase{"chordEmptyCode", "chord::2048:L", std::nullopt},
        ParseCase{"chordEmptyMask", "chord:46::L", std::nullopt},
        ParseCase{"chordNegative", "chord:-1:0:L", std::nullopt},
        ParseCase{"chordMinusZero", "chord:-0:0:L", std::nullopt},
        ParseCase{"chordPlusAlone", "chord:+:0:L", std::nullopt},
        ParseCase{"chordSpace", "chord: 46:0:L", std::nullopt},
        ParseCase{"chordTooLarge", "chord:4294967296:0:L", std::nullopt},
        ParseCase{"chordHex", "chord:0x2e:0:L", std::nullopt}, ParseCase{"unknownPrefix", "keycode:46", std::nullopt},
        ParseCase{"emptyPrefix", ":caps", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyBindingString, SerializesEveryForm) {
    EXPECT_EQ(KeyBindingRegistry::serialize(Stored::unbound()), "none");
    EXPECT_EQ(KeyBindingRegistry::serialize(tap(S::controlPair)), "modifier:controlPair");
    EXPECT_EQ(KeyBindingRegistry::serialize(compose("grave")), "compose:grave");
    EXPECT_EQ(KeyBindingRegistry::serialize(chord(46, 2048, "⌥M")), "chord:46:2048:⌥M");
    EXPECT_EQ(KeyBindingRegistry::serialize(chord(0, 0, "")), "chord:0:0:");
}

}  // namespace
}  // namespace sivo
