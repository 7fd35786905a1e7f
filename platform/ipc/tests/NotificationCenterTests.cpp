#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/SystemLog.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "testing/doubles/ScopedEnv.h"

extern char** environ;

using namespace sivo;
using sivo::testing::ScopedEnv;

namespace {

constexpr const char* kChildVariable = "SIVO_TEST_POST_NOTIFICATION";

// Started as a child by the two-process test: post one notification and leave.
const bool kIsChild = [] {
    const char* name = std::getenv(kChildVariable);
    if (!name) return false;
    int status;
    {
        ManualMainLoop loop;
        DBusNotificationCenter center(loop);
        center.post(name);
        status = center.connected() ? 0 : 3;
    }  // the centre flushes what it posted before it goes
    std::_Exit(status);
}();

struct Recorder {
    std::vector<std::string> names;
    DistributedNotificationCenter::Observer observer() {
        return [this](const std::string& name) { names.push_back(name); };
    }
};

}  // namespace

TEST(LocalNotificationCenter, DeliversOnTheLoopToObserversOfThatName) {
    ManualMainLoop loop;
    LocalNotificationCenter center(loop);
    Recorder a, b, other;
    Subscription first = center.addObserver("com.tolm.sivo.a", a.observer());
    Subscription second = center.addObserver("com.tolm.sivo.a", b.observer());
    Subscription third = center.addObserver("com.tolm.sivo.other", other.observer());

    center.post("com.tolm.sivo.a");
    EXPECT_TRUE(a.names.empty());  // never synchronously
    loop.runUntilIdle();
    EXPECT_EQ(a.names, std::vector<std::string>{"com.tolm.sivo.a"});
    EXPECT_EQ(b.names, std::vector<std::string>{"com.tolm.sivo.a"});
    EXPECT_TRUE(other.names.empty());

    // Ending a subscription before the delivery runs stops it.
    center.post("com.tolm.sivo.a");
    second.reset();
    loop.runUntilIdle();
    EXPECT_EQ(a.names.size(), 2u);
    EXPECT_EQ(b.names.size(), 1u);

    // An observer that ends another's subscription while being called.
    Recorder c;
    Subscription fourth = center.addObserver("com.tolm.sivo.b", [&](const std::string&) { third.reset(); });
    Subscription fifth = center.addObserver("com.tolm.sivo.b", c.observer());
    center.post("com.tolm.sivo.b");
    center.post("com.tolm.sivo.other");
    loop.runUntilIdle();
    EXPECT_EQ(c.names.size(), 1u);
    EXPECT_TRUE(other.names.empty());
}

TEST(LocalNotificationCenter, SubscriptionsAndPostsOutliveTheCenter) {
    ManualMainLoop loop;
    Recorder recorder;
    Subscription subscription;
    {
        LocalNotificationCenter center(loop);
        subscription = center.addObserver("n", recorder.observer());
        center.post("n");
    }
    loop.runUntilIdle();  // the pending delivery finds the centre gone
    subscription.reset();
    EXPECT_TRUE(recorder.names.empty());
}

TEST(DistributedNotificationCenter, SharedCanBeReplacedByADouble) {
    ManualMainLoop loop;
    auto local = std::make_shared<LocalNotificationCenter>(loop);
    DistributedNotificationCenter::setShared(local);
    DistributedNotificationCenter& shared = DistributedNotificationCenter::shared();
    Recorder recorder;
    Subscription subscription = shared.addObserver("com.tolm.sivo.x", recorder.observer());
    local->post("com.tolm.sivo.x");
    shared.post("com.tolm.sivo.x");
    loop.runUntilIdle();
    EXPECT_EQ(recorder.names.size(), 2u);
    DistributedNotificationCenter::setShared(nullptr);
    subscription.reset();  // the double went away; ending the subscription is still safe
    local.reset();
}

TEST(DBusNotificationCenter, WithoutABusLogsOnceAndDeliversInProcess) {
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/sivo-test-bus");
    std::vector<std::string> lines;
    SystemLog::setSink([&](const std::string& line) { lines.push_back(line); });
    ManualMainLoop loop;
    {
        DBusNotificationCenter center(loop);
        EXPECT_FALSE(center.connected());
        Recorder recorder;
        Subscription subscription = center.addObserver("com.tolm.sivo.local", recorder.observer());
        center.post("com.tolm.sivo.local");
        center.post("com.tolm.sivo.local");
        loop.runUntilIdle();
        EXPECT_EQ(recorder.names.size(), 2u);
    }
    SystemLog::setSink(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Sivo: ", 0), 0u) << lines[0];
}

// Runs under dbus-run-session (see the CMake file); skipped without a session bus.
TEST(DBusNotificationCenter, PostFromAnotherProcessArrivesOnTheLoop) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        if (std::getenv("SIVO_REQUIRE_SESSION_BUS")) FAIL() << "no session bus";
        GTEST_SKIP() << "no D-Bus session bus";
    }
    ManualMainLoop loop;
    ScopedMainLoop scope(loop);
    DBusNotificationCenter center(loop);
    ASSERT_TRUE(center.connected());
    Recorder fromChild, own, unrelated;
    Subscription a = center.addObserver("com.tolm.sivo.fromChild", fromChild.observer());
    Subscription b = center.addObserver("com.tolm.sivo.own", own.observer());
    Subscription c = center.addObserver("com.tolm.sivo.unrelated", unrelated.observer());

    // This process's own post comes back through the bus.
    center.post("com.tolm.sivo.own");
    EXPECT_TRUE(loop.runUntil([&] { return !own.names.empty(); }, 10));

    std::string variable = std::string(kChildVariable) + "=com.tolm.sivo.fromChild";
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back(variable.data());
    env.push_back(nullptr);
    char program[] = "/proc/self/exe";
    char* argv[] = {program, nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, program, nullptr, nullptr, argv, env.data()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child could not reach the bus";

    EXPECT_TRUE(loop.runUntil([&] { return !fromChild.names.empty(); }, 10));
    EXPECT_EQ(fromChild.names, std::vector<std::string>{"com.tolm.sivo.fromChild"});
    EXPECT_EQ(own.names, std::vector<std::string>{"com.tolm.sivo.own"});
    EXPECT_TRUE(unrelated.names.empty());
}
