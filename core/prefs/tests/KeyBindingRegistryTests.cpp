#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "core/prefs/KeyBindingRegistry.h"
#include "platform/base/MainLoop.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "testing/doubles/ScratchFolder.h"

namespace sivo {
namespace {

namespace fs = std::filesystem;
using S = ModifierKeySlot;
using F = BindableFunction;
using Map = PreferencesStore::Map;
using Functions = std::vector<F>;

KeyBinding tap(S slot) { return KeyBinding::modifierTap(slot); }

// --- conflict rules ------------------------------------------------------------

struct ConflictCase {
    const char* name;
    F function;
    KeyBinding binding;
    std::map<F, KeyBinding> existing;
    Functions conflicts;
};

void PrintTo(const ConflictCase& c, std::ostream* out) { *out << c.name; }

class KeyBindingConflictTest : public ::testing::TestWithParam<ConflictCase> {};

TEST_P(KeyBindingConflictTest, FindsTheFunctionsHoldingTheSameKey) {
    const auto& c = GetParam();
    EXPECT_EQ(KeyBindingRegistry::conflictingFunctions(c.binding, c.function, c.existing), c.conflicts);
}

// The default bindings of every function not in `absent`, with `overrides` applied.
std::map<F, KeyBinding> defaultsWith(std::map<F, KeyBinding> overrides, std::vector<F> absent = {}) {
    std::map<F, KeyBinding> result;
    for (auto function : kAllBindableFunctions) {
        if (std::find(absent.begin(), absent.end(), function) != absent.end()) continue;
        result.emplace(function, *defaultBinding(function));
    }
    for (auto& [function, binding] : overrides) result.insert_or_assign(function, binding);
    return result;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, KeyBindingConflictTest,
    ::testing::Values(
        ConflictCase{"sameModifier", F::voice, tap(S::rightCommand), defaultsWith({}, {F::voice}), {F::translate}},
        ConflictCase{"freeModifier", F::voice, tap(S::rightShift), defaultsWith({}, {F::voice}), {}},
        ConflictCase{
            "controlPairAndRightControl",
            F::translate,
            tap(S::rightControl),
            defaultsWith({{F::languageSwitch, tap(S::controlPair)}, {F::voice, tap(S::rightControl)}}, {F::translate}),
            {F::languageSwitch, F::voice}},
        ConflictCase{
            "sortedByRawValueNotCaseOrder",
            F::voice,
            tap(S::controlPair),
            defaultsWith({{F::languageSwitch, tap(S::rightControl)}, {F::candidateExpand, tap(S::controlPair)}},
                         {F::voice}),
            {F::candidateExpand, F::languageSwitch}},
        ConflictCase{"leftAndRightShiftDiffer",
                     F::voice,
                     tap(S::rightShift),
                     defaultsWith({{F::languageSwitch, tap(S::leftShift)}}, {F::voice}),
                     {}},
        ConflictCase{"capsLockIsSharedWithLanguageSwitch",
                     F::languageSwitch,
                     tap(S::caps),
                     defaultsWith({}, {F::languageSwitch}),
                     {}},
        ConflictCase{"capsLockClaimsNothing", F::capsLock, tap(S::leftShift), defaultsWith({}, {F::capsLock}), {}},
        ConflictCase{"capsLockCollidesWithNothing",
                     F::voice,
                     tap(S::caps),
                     defaultsWith({{F::capsLock, tap(S::caps)}}, {F::voice}),
                     {}},
        ConflictCase{"targetItselfIsSkipped", F::voice, tap(S::rightOption), defaultsWith({}), {}},
        ConflictCase{"unboundFunctionsAreAbsent",
                     F::voice,
                     tap(S::rightCommand),
                     defaultsWith({}, {F::voice, F::translate}),
                     {}},
        ConflictCase{"chordSameNumbersOtherLabel",
                     F::translate,
                     KeyBinding::chord(46, 2048, "另一个"),
                     defaultsWith({}, {F::translate}),
                     {F::meetingRecording}},
        ConflictCase{
            "chordOtherKeyCode", F::translate, KeyBinding::chord(47, 2048, "⌥M"), defaultsWith({}, {F::translate}), {}},
        ConflictCase{"chordOtherModifiers",
                     F::translate,
                     KeyBinding::chord(46, 256, "⌥M"),
                     defaultsWith({}, {F::translate}),
                     {}},
        ConflictCase{"sameComposeKey",
                     F::candidateExpand,
                     KeyBinding::composeKey("grave"),
                     defaultsWith({}, {F::candidateExpand}),
                     {F::tips}},
        ConflictCase{"composeCaseMatters",
                     F::candidateExpand,
                     KeyBinding::composeKey("Grave"),
                     defaultsWith({}, {F::candidateExpand}),
                     {}},
        ConflictCase{"composeAndChordNeverCollide",
                     F::voice,
                     KeyBinding::composeKey("m"),
                     defaultsWith({{F::meetingRecording, KeyBinding::chord(46, 0, "m")}}, {F::voice}),
                     {}},
        ConflictCase{"nothingExisting", F::voice, tap(S::rightCommand), {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyBindingClaims, FollowTheSlotsPhysicalKeys) {
    using C = KeyClaim;
    using P = PhysicalModifier;
    EXPECT_EQ(KeyBindingRegistry::claims(F::languageSwitch, tap(S::controlPair)),
              (std::set<C>{C::bareModifier(P::controlL), C::bareModifier(P::controlR)}));
    EXPECT_EQ(KeyBindingRegistry::claims(F::voice, tap(S::rightOption)), (std::set<C>{C::bareModifier(P::optionR)}));
    EXPECT_EQ(KeyBindingRegistry::claims(F::tips, KeyBinding::composeKey("grave")),
              (std::set<C>{C::composeKey("grave")}));
    EXPECT_EQ(KeyBindingRegistry::claims(F::meetingRecording, KeyBinding::chord(46, 2048, "⌥M")),
              (std::set<C>{C::chord(46, 2048)}));
    EXPECT_TRUE(KeyBindingRegistry::claims(F::capsLock, tap(S::controlPair)).empty());
}

// --- bindings in the preferences file ---------------------------------------------

class KeyBindingRegistryTest : public ::testing::Test {
protected:
    fs::path file() const { return scratch_.path() / "preferences.json"; }
    PreferencesStore store() const { return PreferencesStore(file()); }
    KeyBindingRegistry registry() const { return KeyBindingRegistry(store()); }
    void writeFile(const std::string& bytes) const { ScratchFolder::write(file(), bytes); }
    std::string fileText() const { return ScratchFolder::read(file()); }

    ScratchFolder scratch_;
};

TEST_F(KeyBindingRegistryTest, WithoutAFileEveryFunctionHasItsDefault) {
    for (auto function : kAllBindableFunctions) {
        SCOPED_TRACE(std::string(rawValue(function)));
        EXPECT_EQ(registry().binding(function), defaultBinding(function));
    }
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(KeyBindingRegistryTest, StoredValuesResolveNoneAndUnreadableOnes) {
    writeFile(R"({
        "sivo.keys.voice": "none",
        "sivo.keys.translate": "modifier:RightOption",
        "sivo.keys.languageSwitch": "modifier:",
        "sivo.keys.tips": "compose:",
        "sivo.keys.meeting": "chord:12:256:",
        "sivo.keys.candidateExpand": "compose:space",
        "sivo.keys.capsLock": "modifier:controlPair"
    })");
    EXPECT_EQ(registry().binding(F::voice), std::nullopt);  // not right Option
    EXPECT_EQ(registry().binding(F::translate), tap(S::rightCommand));
    EXPECT_EQ(registry().binding(F::languageSwitch), tap(S::leftShift));
    EXPECT_EQ(registry().binding(F::tips), KeyBinding::composeKey("grave"));
    EXPECT_EQ(registry().binding(F::meetingRecording), KeyBinding::chord(12, 256, ""));
    EXPECT_EQ(registry().binding(F::candidateExpand), KeyBinding::composeKey("space"));
    EXPECT_EQ(registry().binding(F::capsLock), tap(S::controlPair));
}

TEST_F(KeyBindingRegistryTest, AStoredBindingIsWrittenInItsStringForm) {
    auto result = registry().setBinding(tap(S::rightShift), F::voice);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->empty());
    result = registry().setBinding(KeyBinding::chord(12, 4352, "⌃⌘Q"), F::meetingRecording);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->empty());
    EXPECT_EQ(fileText(),
              "{\n"
              "  \"sivo.keys.meeting\" : \"chord:12:4352:⌃⌘Q\",\n"
              "  \"sivo.keys.voice\" : \"modifier:rightShift\"\n"
              "}");
    EXPECT_EQ(registry().binding(F::voice), tap(S::rightShift));
    EXPECT_EQ(registry().binding(F::meetingRecording), KeyBinding::chord(12, 4352, "⌃⌘Q"));
}

TEST_F(KeyBindingRegistryTest, AConflictingBindingIsRefusedAndNothingIsStored) {
    // Translate sits on right Command by default.
    auto result = registry().setBinding(tap(S::rightCommand), F::voice);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, Functions{F::translate});
    EXPECT_FALSE(fs::exists(file()));

    writeFile(R"({"sivo.keys.languageSwitch":"modifier:controlPair","sivo.keys.voice":"modifier:rightControl"})");
    result = registry().setBinding(tap(S::rightControl), F::translate);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, (Functions{F::languageSwitch, F::voice}));
    EXPECT_EQ(fileText(),
              R"({"sivo.keys.languageSwitch":"modifier:controlPair","sivo.keys.voice":"modifier:rightControl"})");
}

TEST_F(KeyBindingRegistryTest, UnbindingIsNeverRefused) {
    writeFile(R"({"sivo.keys.translate":"modifier:rightOption"})");
    auto result = registry().setBinding(std::nullopt, F::voice);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->empty());
    EXPECT_EQ(store().string("sivo.keys.voice"), "none");
    EXPECT_EQ(registry().binding(F::voice), std::nullopt);
}

TEST_F(KeyBindingRegistryTest, AnUnboundFunctionIsNeverAConflict) {
    writeFile(R"({"sivo.keys.translate":"none"})");
    auto result = registry().setBinding(tap(S::rightCommand), F::voice);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->empty());
    EXPECT_EQ(registry().binding(F::voice), tap(S::rightCommand));
}

TEST_F(KeyBindingRegistryTest, LanguageSwitchMayShareCapsLocksKey) {
    auto result = registry().setBinding(tap(S::caps), F::languageSwitch);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->empty());
    EXPECT_EQ(registry().binding(F::languageSwitch), tap(S::caps));
    EXPECT_EQ(registry().binding(F::capsLock), tap(S::caps));
}

TEST_F(KeyBindingRegistryTest, TheCheckSeesWhatAnotherWriterStoredJustBefore) {
    ASSERT_TRUE(registry().setBinding(tap(S::rightShift), F::voice));
    // The other program moves translate onto right Shift... then voice is set there again.
    writeFile(R"({"sivo.keys.translate":"modifier:rightShift"})");
    auto result = registry().setBinding(tap(S::rightShift), F::voice);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, Functions{F::translate});
}

TEST_F(KeyBindingRegistryTest, AFailedWriteIsAnErrorNotAStoredAnswer) {
    ScratchFolder::write(scratch_.path() / "not-a-folder", "x");
    KeyBindingRegistry broken(PreferencesStore(scratch_.path() / "not-a-folder" / "preferences.json"));
    auto result = broken.setBinding(tap(S::rightShift), F::voice);
    EXPECT_FALSE(result);
    result = broken.setBinding(std::nullopt, F::voice);
    EXPECT_FALSE(result);
    EXPECT_FALSE(result.error().message.empty());
}

TEST_F(KeyBindingRegistryTest, SettingOverAnUndecodableFileKeepsItAside) {
    writeFile("{\"sivo.keys.voice\": 5}");
    auto result = registry().setBinding(tap(S::rightShift), F::voice);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->empty());
    int copies = 0;
    for (const auto& entry : fs::directory_iterator(scratch_.path())) {
        if (entry.path().filename().string().starts_with("preferences.json.corrupt-")) {
            ++copies;
            EXPECT_EQ(ScratchFolder::read(entry.path()), "{\"sivo.keys.voice\": 5}");
        }
    }
    EXPECT_EQ(copies, 1);
}

// --- the change notification -----------------------------------------------------

TEST(KeyBindingsNotification, IsPostedByItsNameOnlyByTheCaller) {
    ManualMainLoop loop;
    auto center = std::make_shared<LocalNotificationCenter>(loop);
    DistributedNotificationCenter::setShared(center);
    std::vector<std::string> seen;
    auto subscription = center->addObserver("com.tolm.sivo.keyBindingsDidChange",
                                            [&](const std::string& name) { seen.push_back(name); });

    ScratchFolder scratch;
    KeyBindingRegistry registry{PreferencesStore(scratch.path() / "preferences.json")};
    ASSERT_TRUE(registry.setBinding(tap(S::rightShift), F::voice));
    loop.runUntilIdle();
    EXPECT_TRUE(seen.empty());

    KeyBindingRegistry::postKeyBindingsDidChange();
    loop.runUntilIdle();
    EXPECT_EQ(seen, std::vector<std::string>{"com.tolm.sivo.keyBindingsDidChange"});
    EXPECT_EQ(KeyBindingRegistry::keyBindingsDidChange(), "com.tolm.sivo.keyBindingsDidChange");
    EXPECT_EQ(KeyBindingRegistry::languageComposeKey, "sivo.keyboard.langCompose");

    subscription.reset();
    DistributedNotificationCenter::setShared(nullptr);
}

}  // namespace
}  // namespace sivo
