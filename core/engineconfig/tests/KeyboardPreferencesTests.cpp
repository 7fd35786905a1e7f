#include <gtest/gtest.h>

#include <string>

#include "core/engineconfig/KeyboardPreferences.h"
#include "core/prefs/BindableFunction.h"
#include "core/prefs/KeyBindingRegistry.h"
#include "testing/doubles/ScratchFolder.h"

namespace sivo {
namespace {

using A = AsciiSwitchAction;

class KeyboardPreferencesTest : public ::testing::Test {
protected:
    ScratchFolder folder;
    PreferencesStore store{folder.path() / "preferences.json"};

    void put(std::string_view key, std::string_view value) { ASSERT_TRUE(store.set(key, value)); }
};

TEST_F(KeyboardPreferencesTest, StockLayout) {
    EXPECT_EQ(KeyboardPreferences::layout(store), (KeyboardSwitchLayout{A::commitCode, A::noop, A::noop, true}));
}

TEST_F(KeyboardPreferencesTest, LayoutFromBindingsAndComposeAction) {
    struct Case {
        const char* name;
        const char* languageSwitch;  // stored binding, nullptr for the default
        const char* capsLock;
        const char* compose;
        KeyboardSwitchLayout expected;
    };
    const Case cases[] = {
        {"compose text", nullptr, nullptr, "commit_text", {A::commitText, A::noop, A::noop, true}},
        {"stored noop: the key does not switch", nullptr, nullptr, "noop", {A::noop, A::noop, A::noop, true}},
        {"unknown compose text", nullptr, nullptr, "Clear", {A::commitCode, A::noop, A::noop, true}},
        {"language on caps", "modifier:caps", "none", "clear", {A::noop, A::clear, A::noop, false}},
        {"language on the control pair",
         "modifier:controlPair",
         nullptr,
         nullptr,
         {A::noop, A::noop, A::commitCode, true}},
        {"language on another slot", "modifier:rightShift", nullptr, nullptr, {A::noop, A::noop, A::noop, true}},
        {"language unbound", "none", nullptr, "commit_text", {A::noop, A::noop, A::noop, true}},
        {"language on a chord", "chord:46:2048:⌥M", nullptr, nullptr, {A::noop, A::noop, A::noop, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PreferencesStore::Map map;
        if (c.languageSwitch) map[storageKey(BindableFunction::languageSwitch)] = c.languageSwitch;
        if (c.capsLock) map[storageKey(BindableFunction::capsLock)] = c.capsLock;
        if (c.compose) map[std::string(KeyBindingRegistry::languageComposeKey)] = c.compose;
        ASSERT_TRUE(store.save(map));
        EXPECT_EQ(KeyboardPreferences::layout(store), c.expected);
    }
}

TEST_F(KeyboardPreferencesTest, SettingALayoutStoresBindingsAndAction) {
    KeyBindingRegistry registry(store);
    // shift and control both set: left Shift wins, control reads back as noop
    ASSERT_TRUE(KeyboardPreferences::setLayout({A::clear, A::noop, A::commitText, false}, store));
    EXPECT_EQ(store.string(KeyBindingRegistry::languageComposeKey), "clear");
    EXPECT_EQ(store.string(storageKey(BindableFunction::capsLock)), "none");
    EXPECT_EQ(KeyboardPreferences::layout(store), (KeyboardSwitchLayout{A::clear, A::noop, A::noop, false}));

    ASSERT_TRUE(KeyboardPreferences::setLayout({A::noop, A::commitText, A::noop, true}, store));
    EXPECT_EQ(store.string(storageKey(BindableFunction::languageSwitch)), "modifier:caps");
    EXPECT_EQ(KeyboardPreferences::layout(store), (KeyboardSwitchLayout{A::noop, A::commitText, A::noop, true}));

    // all noop: unbound, the compose action stays
    ASSERT_TRUE(KeyboardPreferences::setLayout({A::noop, A::noop, A::noop, true}, store));
    EXPECT_EQ(store.string(storageKey(BindableFunction::languageSwitch)), "none");
    EXPECT_EQ(store.string(KeyBindingRegistry::languageComposeKey), "commit_text");
}

TEST_F(KeyboardPreferencesTest, RefusedBindingStaysAsItWas) {
    put(storageKey(BindableFunction::voice), "modifier:controlPair");
    ASSERT_TRUE(KeyboardPreferences::setLayout({A::noop, A::noop, A::clear, true}, store));
    EXPECT_EQ(store.string(storageKey(BindableFunction::languageSwitch)), std::nullopt) << "the control pair is taken";
    EXPECT_EQ(KeyboardPreferences::layout(store), (KeyboardSwitchLayout{A::clear, A::noop, A::noop, true}));
}

TEST(KeyboardPreferencesPageSize, ParsesAndClamps) {
    struct Case {
        std::optional<std::string> stored;
        int pageSize;
    };
    const Case cases[] = {
        {std::nullopt, 6},
        {"", 6},
        {"7", 7},
        {"+7", 7},
        {" 7", 6},
        {"7 ", 6},
        {"abc", 6},
        {"12", 9},
        {"2", 3},
        {"-5", 3},
        {"+", 6},
        {"0x7", 6},
        {"007", 7},
        {"9223372036854775807", 9},
        {"9223372036854775808", 6},
        {"-9223372036854775808", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(absent)"));
        EXPECT_EQ(KeyboardPreferences::candidateLayout(c.stored).pageSize(), c.pageSize);
    }
}

TEST_F(KeyboardPreferencesTest, PageSizeFromTheStore) {
    EXPECT_EQ(KeyboardPreferences::candidateLayout(store).pageSize(), 6);
    put(KeyboardPreferences::candidatePageSizeKey, "8");
    EXPECT_EQ(KeyboardPreferences::candidateLayout(store).pageSize(), 8);
}

}  // namespace
}  // namespace sivo
