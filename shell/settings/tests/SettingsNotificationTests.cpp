#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/engineconfig/KeyboardPreferences.h"
#include "core/prefs/KeyBindingRegistry.h"
#include "platform/base/MainLoop.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "shell/enginehost/LexiconSync.h"
#include "shell/settings/InputSection.h"
#include "shell/settings/SettingsActions.h"
#include "shell/stage/StageKnob.h"
#include "testing/doubles/TempFolder.h"

extern char** environ;

namespace sivo {
namespace {

constexpr const char* kChildVariable = "SIVO_SETTINGS_REDEPLOY_CHILD";

// Runs this test program again as a child with `test` alone and the child variable
// set, while the caller's loop collects the names posted on the session bus.
void runChildSeeing(const std::string& test, const std::vector<std::string>& names, std::vector<std::string>& seen) {
    ManualMainLoop loop;
    ScopedMainLoop scope(loop);
    DBusNotificationCenter center(loop);
    ASSERT_TRUE(center.connected());
    std::vector<Subscription> watches;
    for (const auto& name : names)
        watches.push_back(center.addObserver(name, [&](const std::string& n) { seen.push_back(n); }));

    std::string variable = std::string(kChildVariable) + "=1";
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back(variable.data());
    env.push_back(nullptr);
    char program[] = "/proc/self/exe";
    std::string filter = "--gtest_filter=SettingsNotifications." + test;
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {program, filter.data(), disabled.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, program, nullptr, nullptr, argv, env.data()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(loop.runUntil([&] { return seen.size() >= names.size(); }, 10));
}

// The child's side: a home of its own and the session bus as the notification
// centre, on a loop that delivers what is still queued before the child ends.
struct BusChild {
    testing::TempFolder home;
    // Before the actions, which keep the preferences file of this home.
    const int homeSet = ::setenv("HOME", home.path().c_str(), 1);
    ManualMainLoop loop;
    ScopedMainLoop scope{loop};
    std::shared_ptr<DBusNotificationCenter> center = std::make_shared<DBusNotificationCenter>(loop);
    const SettingsActions actions = SettingsActions::live();

    BusChild() {
        EXPECT_EQ(homeSet, 0);
        EXPECT_TRUE(center->connected());
        DistributedNotificationCenter::setShared(center);
    }
    ~BusChild() {
        loop.runUntilIdle();
        DistributedNotificationCenter::setShared(nullptr);
    }
};

bool needsSessionBus() {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS")) return false;
    if (std::getenv("SIVO_REQUIRE_SESSION_BUS")) ADD_FAILURE() << "no session bus";
    return true;
}

// Run on a private session bus by its own CTest entry (SettingsNotifications.RedeployOnASessionBus).
TEST(SettingsNotifications, DISABLED_ARedeployIsSeenByAnotherProcess) {
    if (std::getenv(kChildVariable)) {
        ManualMainLoop loop;
        ScopedMainLoop scope(loop);
        auto center = std::make_shared<DBusNotificationCenter>(loop);
        ASSERT_TRUE(center->connected());
        DistributedNotificationCenter::setShared(center);
        EXPECT_EQ(SettingsActions::live().redeploy(), SettingsActions::kRedeployed);
        loop.runUntilIdle();
        DistributedNotificationCenter::setShared(nullptr);
        return;
    }
    if (needsSessionBus()) GTEST_SKIP() << "no D-Bus session bus";
    std::vector<std::string> seen;
    runChildSeeing("DISABLED_ARedeployIsSeenByAnotherProcess", {std::string(LexiconSync::rimeConfigDidChange)}, seen);
    EXPECT_EQ(seen, std::vector<std::string>{"com.tolm.sivo.rimeConfigDidChange"});
}

// Run on a private session bus by its own CTest entry (SettingsNotifications.StageKeysOnASessionBus).
TEST(SettingsNotifications, DISABLED_KeysChosenOnTheStageAreSeenByAnotherProcess) {
    if (std::getenv(kChildVariable)) {
        BusChild child;
        std::optional<ModifierKeySlot> langKey = ModifierKeySlot::leftShift;
        AsciiSwitchAction compose = AsciiSwitchAction::commitCode;
        bool capsKept = true;
        InputSection::Values values;
        values.kbLangKey = Binding<std::optional<ModifierKeySlot>>::to(langKey);
        values.kbLangCompose = Binding<AsciiSwitchAction>::to(compose);
        values.kbCapsLock = Binding<bool>::to(capsKept);
        {
            InputSection section(values, child.actions, nullptr);
            section.setOnScreen(true);
            section.stage()->tap(KeyboardKeyID::shiftR(), KeyFeature::voiceInput);
            section.stage()->tap(KeyboardKeyID::caps(), KeyFeature::switchLanguage);
            EXPECT_EQ(section.stage()->toast, std::nullopt);
        }
        const KeyBindingRegistry registry;
        EXPECT_EQ(registry.binding(BindableFunction::voice), KeyBinding::modifierTap(ModifierKeySlot::rightShift));
        EXPECT_EQ(registry.binding(BindableFunction::languageSwitch), KeyBinding::modifierTap(ModifierKeySlot::caps));
        return;
    }
    if (needsSessionBus()) GTEST_SKIP() << "no D-Bus session bus";
    std::vector<std::string> seen;
    runChildSeeing("DISABLED_KeysChosenOnTheStageAreSeenByAnotherProcess",
                   {KeyBindingRegistry::keyBindingsDidChange(), std::string(LexiconSync::rimeConfigDidChange)}, seen);
    EXPECT_EQ(seen,
              (std::vector<std::string>{"com.tolm.sivo.keyBindingsDidChange", "com.tolm.sivo.rimeConfigDidChange"}));
}

// Run on a private session bus by its own CTest entry (SettingsNotifications.PageSizeOnASessionBus).
TEST(SettingsNotifications, DISABLED_APageSizeTurnedOnTheKnobIsStoredAndSeenByAnotherProcess) {
    if (std::getenv(kChildVariable)) {
        BusChild child;
        int pageSize = 6;
        InputSection::Values values;
        values.kbPageSize = Binding<int>::to(pageSize);
        {
            InputSection section(values, child.actions, nullptr);
            section.setOnScreen(true);
            section.stage()->selectFeature(0, KeyFeature::candidates);
            setKnob(*section.stage(), 4);
            EXPECT_EQ(section.stage()->toast, std::nullopt);
        }
        EXPECT_EQ(KeyboardPreferences::candidateLayout(PreferencesStore()).pageSize(), 7);
        return;
    }
    if (needsSessionBus()) GTEST_SKIP() << "no D-Bus session bus";
    std::vector<std::string> seen;
    runChildSeeing("DISABLED_APageSizeTurnedOnTheKnobIsStoredAndSeenByAnotherProcess",
                   {std::string(LexiconSync::rimeConfigDidChange)}, seen);
    EXPECT_EQ(seen, std::vector<std::string>{"com.tolm.sivo.rimeConfigDidChange"});
}

}  // namespace
}  // namespace sivo
