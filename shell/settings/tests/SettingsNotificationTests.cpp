#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/MainLoop.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "shell/enginehost/LexiconSync.h"
#include "shell/settings/SettingsActions.h"

extern char** environ;

namespace sivo {
namespace {

constexpr const char* kChildVariable = "SIVO_SETTINGS_REDEPLOY_CHILD";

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
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        if (std::getenv("SIVO_REQUIRE_SESSION_BUS")) FAIL() << "no session bus";
        GTEST_SKIP() << "no D-Bus session bus";
    }
    ManualMainLoop loop;
    ScopedMainLoop scope(loop);
    DBusNotificationCenter center(loop);
    ASSERT_TRUE(center.connected());
    std::vector<std::string> seen;
    Subscription watch = center.addObserver(std::string(LexiconSync::rimeConfigDidChange),
                                            [&](const std::string& name) { seen.push_back(name); });

    std::string variable = std::string(kChildVariable) + "=1";
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back(variable.data());
    env.push_back(nullptr);
    char program[] = "/proc/self/exe";
    std::string filter = "--gtest_filter=SettingsNotifications.DISABLED_ARedeployIsSeenByAnotherProcess";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {program, filter.data(), disabled.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, program, nullptr, nullptr, argv, env.data()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(loop.runUntil([&] { return !seen.empty(); }, 10));
    EXPECT_EQ(seen, std::vector<std::string>{"com.tolm.sivo.rimeConfigDidChange"});
}

}  // namespace
}  // namespace sivo
