#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <ostream>
#include <string>

#include "core/prefs/KeyBindingRegistry.h"
#include "testing/doubles/ScratchFolder.h"

namespace sivo {
namespace {

namespace fs = std::filesystem;
using Map = PreferencesStore::Map;

struct MigrationCase {
    const char* name;
    Map before;
    std::optional<Map> after;
};

void PrintTo(const MigrationCase& c, std::ostream* out) { *out << c.name; }

class KeyBindingMigrationTest : public ::testing::TestWithParam<MigrationCase> {};

TEST_P(KeyBindingMigrationTest, TurnsLegacyKeysIntoBindingStrings) {
    const auto& c = GetParam();
    auto migrated = KeyBindingRegistry::migrate(c.before);
    EXPECT_EQ(migrated, c.after);
    // Its own output never needs migrating again.
    if (migrated) {
        EXPECT_EQ(KeyBindingRegistry::migrate(*migrated), std::nullopt);
    }
}

const Map kUnrelated = {{"sivo.voice.asrModel", "mimo"}, {"sivo.keys.voice", "modifier:rightShift"}};

Map with(Map base, const Map& more) {
    for (const auto& [key, value] : more) base.insert_or_assign(key, value);
    return base;
}

INSTANTIATE_TEST_SUITE_P(
    LegacyKeys, KeyBindingMigrationTest,
    ::testing::Values(
        MigrationCase{"nothingLegacy", kUnrelated, std::nullopt}, MigrationCase{"empty", {}, std::nullopt},
        MigrationCase{"shiftAction", with(kUnrelated, {{"sivo.keyboard.shiftAction", "commit_code"}}),
                      with(kUnrelated, {{"sivo.keys.languageSwitch", "modifier:leftShift"},
                                        {"sivo.keyboard.langCompose", "commit_code"}})},
        MigrationCase{"capsActionOnly",
                      {{"sivo.keyboard.capsAction", "commit_text"}},
                      Map{{"sivo.keys.languageSwitch", "modifier:caps"}, {"sivo.keyboard.langCompose", "commit_text"}}},
        MigrationCase{
            "controlActionOnly",
            {{"sivo.keyboard.controlAction", "clear"}},
            Map{{"sivo.keys.languageSwitch", "modifier:controlPair"}, {"sivo.keyboard.langCompose", "clear"}}},
        MigrationCase{"firstNonNoopWins",
                      {{"sivo.keyboard.shiftAction", "noop"},
                       {"sivo.keyboard.capsAction", "clear"},
                       {"sivo.keyboard.controlAction", "commit_text"}},
                      Map{{"sivo.keys.languageSwitch", "modifier:caps"}, {"sivo.keyboard.langCompose", "clear"}}},
        MigrationCase{
            "shiftBeforeControl",
            {{"sivo.keyboard.shiftAction", "commit_text"}, {"sivo.keyboard.controlAction", "clear"}},
            Map{{"sivo.keys.languageSwitch", "modifier:leftShift"}, {"sivo.keyboard.langCompose", "commit_text"}}},
        MigrationCase{"actionCopiedUnchecked",
                      {{"sivo.keyboard.shiftAction", "Weird"}},
                      Map{{"sivo.keys.languageSwitch", "modifier:leftShift"}, {"sivo.keyboard.langCompose", "Weird"}}},
        MigrationCase{"allNoopKeepsTheAction",
                      {{"sivo.keyboard.shiftAction", "noop"},
                       {"sivo.keyboard.capsAction", "noop"},
                       {"sivo.keyboard.controlAction", "noop"},
                       {"sivo.keyboard.langCompose", "clear"}},
                      Map{{"sivo.keys.languageSwitch", "none"}, {"sivo.keyboard.langCompose", "clear"}}},
        MigrationCase{"allNoopNoAction",
                      {{"sivo.keyboard.shiftAction", "noop"}, {"sivo.keyboard.capsAction", "noop"}},
                      Map{{"sivo.keys.languageSwitch", "none"}}},
        MigrationCase{"newKeysAreOverwritten",
                      {{"sivo.keyboard.shiftAction", "clear"},
                       {"sivo.keys.languageSwitch", "modifier:caps"},
                       {"sivo.keyboard.langCompose", "commit_text"},
                       {"sivo.keyboard.capsKeepsCapsLock", "true"},
                       {"sivo.keys.capsLock", "none"}},
                      Map{{"sivo.keys.languageSwitch", "modifier:leftShift"},
                          {"sivo.keyboard.langCompose", "clear"},
                          {"sivo.keys.capsLock", "modifier:caps"}}},
        MigrationCase{"capsKeepsCapsLockFalse",
                      {{"sivo.keyboard.capsKeepsCapsLock", "false"}, {"sivo.keys.languageSwitch", "modifier:caps"}},
                      Map{{"sivo.keys.capsLock", "none"}, {"sivo.keys.languageSwitch", "modifier:caps"}}},
        MigrationCase{"capsKeepsCapsLockTrue",
                      {{"sivo.keyboard.capsKeepsCapsLock", "true"}},
                      Map{{"sivo.keys.capsLock", "modifier:caps"}}},
        MigrationCase{"capsKeepsCapsLockOtherCase",
                      {{"sivo.keyboard.capsKeepsCapsLock", "TRUE"}},
                      Map{{"sivo.keys.capsLock", "none"}}},
        MigrationCase{"meetingWithLabel",
                      {{"sivo.meeting.hotkeyKeyCode", "12"},
                       {"sivo.meeting.hotkeyModifiers", "4352"},
                       {"sivo.meeting.hotkeyLabel", "⌃⌘Q"}},
                      Map{{"sivo.keys.meeting", "chord:12:4352:⌃⌘Q"}}},
        MigrationCase{"meetingWithoutLabel",
                      {{"sivo.meeting.hotkeyKeyCode", "46"}, {"sivo.meeting.hotkeyModifiers", "2048"}},
                      Map{{"sivo.keys.meeting", "chord:46:2048:自定义键"}}},
        MigrationCase{"meetingEmptyLabel",
                      {{"sivo.meeting.hotkeyKeyCode", "+46"},
                       {"sivo.meeting.hotkeyModifiers", "2048"},
                       {"sivo.meeting.hotkeyLabel", ""}},
                      Map{{"sivo.keys.meeting", "chord:46:2048:自定义键"}}},
        MigrationCase{
            "meetingMaskMissing", {{"sivo.meeting.hotkeyKeyCode", "46"}, {"sivo.meeting.hotkeyLabel", "⌥M"}}, Map{}},
        MigrationCase{"meetingCodeNotANumber",
                      {{"sivo.meeting.hotkeyKeyCode", "M"},
                       {"sivo.meeting.hotkeyModifiers", "2048"},
                       {"sivo.keys.meeting", "chord:1:2:x"}},
                      Map{{"sivo.keys.meeting", "chord:1:2:x"}}},
        MigrationCase{"meetingMaskTooLarge",
                      {{"sivo.meeting.hotkeyKeyCode", "46"}, {"sivo.meeting.hotkeyModifiers", "4294967296"}},
                      Map{}},
        MigrationCase{"onlyTheLabel", with(kUnrelated, {{"sivo.meeting.hotkeyLabel", "⌥M"}}), kUnrelated},
        MigrationCase{"everything",
                      with(kUnrelated, {{"sivo.keyboard.shiftAction", "noop"},
                                        {"sivo.keyboard.capsAction", "noop"},
                                        {"sivo.keyboard.controlAction", "commit_text"},
                                        {"sivo.keyboard.capsKeepsCapsLock", "true"},
                                        {"sivo.meeting.hotkeyKeyCode", "1"},
                                        {"sivo.meeting.hotkeyModifiers", "256"},
                                        {"sivo.meeting.hotkeyLabel", "⌘S"}}),
                      with(kUnrelated, {{"sivo.keys.languageSwitch", "modifier:controlPair"},
                                        {"sivo.keyboard.langCompose", "commit_text"},
                                        {"sivo.keys.capsLock", "modifier:caps"},
                                        {"sivo.keys.meeting", "chord:1:256:⌘S"}})}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the file is converted by the first binding read or write ---------------------

class KeyBindingMigrationFileTest : public ::testing::Test {
protected:
    fs::path file() const { return scratch_.path() / "preferences.json"; }
    KeyBindingRegistry registry() const { return KeyBindingRegistry(PreferencesStore(file())); }
    std::string fileText() const { return ScratchFolder::read(file()); }
    ino_t inode() const {
        struct stat info {};
        return ::stat(file().c_str(), &info) == 0 ? info.st_ino : 0;
    }

    ScratchFolder scratch_;
};

TEST_F(KeyBindingMigrationFileTest, TheFirstBindingReadRewritesTheFileOnce) {
    ScratchFolder::write(file(), R"({"sivo.keyboard.capsAction":"commit_text","sivo.meeting.hotkeyKeyCode":"46",)"
                                 R"("sivo.meeting.hotkeyModifiers":"2048","sivo.voice.asrModel":"mimo"})");
    EXPECT_EQ(registry().binding(BindableFunction::languageSwitch), KeyBinding::modifierTap(ModifierKeySlot::caps));
    const std::string migrated =
        "{\n"
        "  \"sivo.keyboard.langCompose\" : \"commit_text\",\n"
        "  \"sivo.keys.languageSwitch\" : \"modifier:caps\",\n"
        "  \"sivo.keys.meeting\" : \"chord:46:2048:自定义键\",\n"
        "  \"sivo.voice.asrModel\" : \"mimo\"\n"
        "}";
    EXPECT_EQ(fileText(), migrated);
    const ino_t afterMigration = inode();

    EXPECT_EQ(registry().binding(BindableFunction::meetingRecording), KeyBinding::chord(46, 2048, "自定义键"));
    EXPECT_EQ(inode(), afterMigration);
    EXPECT_EQ(fileText(), migrated);
}

TEST_F(KeyBindingMigrationFileTest, SettingABindingMigratesInTheSameWrite) {
    ScratchFolder::write(file(), R"({"sivo.keyboard.capsKeepsCapsLock":"false"})");
    auto result = registry().setBinding(KeyBinding::modifierTap(ModifierKeySlot::rightShift), BindableFunction::voice);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->empty());
    EXPECT_EQ(fileText(),
              "{\n  \"sivo.keys.capsLock\" : \"none\",\n  \"sivo.keys.voice\" : \"modifier:rightShift\"\n}");

    // A refused binding still leaves the file migrated.
    ScratchFolder::write(file(), R"({"sivo.meeting.hotkeyLabel":"x"})");
    result = registry().setBinding(KeyBinding::modifierTap(ModifierKeySlot::rightCommand), BindableFunction::voice);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, std::vector<BindableFunction>{BindableFunction::translate});
    EXPECT_EQ(fileText(), "{\n\n}");
}

TEST_F(KeyBindingMigrationFileTest, AFileWithoutLegacyKeysIsNeverRewritten) {
    const std::vector<std::string> files = {
        R"({"sivo.keys.voice":"modifier:rightShift","sivo.voice.asrModel":"mimo"})",
        "{\"sivo.keyboard.shiftAction\": 1}",  // undecodable: nothing to migrate
        "not JSON",
    };
    for (const auto& text : files) {
        SCOPED_TRACE(text);
        ScratchFolder::write(file(), text);
        const ino_t before = inode();
        for (auto function : kAllBindableFunctions) registry().binding(function);
        EXPECT_EQ(inode(), before);
        EXPECT_EQ(fileText(), text);
    }
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(scratch_.path())) ++entries;
    EXPECT_EQ(entries, 1);  // no lock file, no copy
}

}  // namespace
}  // namespace sivo
