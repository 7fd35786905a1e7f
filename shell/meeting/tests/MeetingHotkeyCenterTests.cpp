// The global meeting hot key: registered from the binding, registered anew on the
// key-bindings notification, toggling the recorder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/MainLoop.h"
#include "platform/base/SystemLog.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "shell/meeting/MeetingHotkeyCenter.h"
#include "shell/ports/MeetingRecorder.h"
#include "testing/doubles/ScratchFolder.h"

namespace sivo {
namespace {

constexpr std::uint64_t kOption = event_flags::alternate | event_flags::leftAlternate;

struct CountingRecorder final : MeetingRecorder {
    int toggles = 0;
    void toggle() override { ++toggles; }
};

class HotkeyCenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        DistributedNotificationCenter::setShared(notifications);
        MeetingRecorder::setShared(recorder);
        SystemLog::setSink([this](const std::string& line) { log.push_back(line); });
        router->setApplication([this](const InputEvent& e) { delivered.push_back(e.keyCode()); });
    }
    void TearDown() override {
        SystemLog::setSink(nullptr);
        MeetingRecorder::setShared(nullptr);
        DistributedNotificationCenter::setShared(nullptr);
    }
    KeyBindingRegistry registry() const { return KeyBindingRegistry(PreferencesStore(scratch.path() / "p.json")); }
    void bind(const std::string& value) {
        ASSERT_TRUE(PreferencesStore(scratch.path() / "p.json").set("sivo.keys.meeting", value));
        notifications->post(KeyBindingRegistry::keyBindingsDidChange());
        loop.runUntilIdle();
    }
    void press(std::uint16_t key, std::uint64_t flags) {
        router->dispatch(InputEvent::keyboard(key, true, flags));
        router->dispatch(InputEvent::keyboard(key, false, flags));
        loop.runUntilIdle();
    }

    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    std::shared_ptr<LocalNotificationCenter> notifications = std::make_shared<LocalNotificationCenter>(loop);
    std::shared_ptr<CountingRecorder> recorder = std::make_shared<CountingRecorder>();
    std::shared_ptr<InputRouter> router = InputRouter::make();
    ScratchFolder scratch;
    std::vector<std::string> log;
    std::vector<std::uint16_t> delivered;
};

TEST_F(HotkeyCenterTest, OptionMTogglesTheRecorderAndNeverReachesTheApplication) {
    meeting::MeetingHotkeyCenter center(router, registry());
    center.start();
    EXPECT_EQ(center.registered(), MeetingHotkey::fallback());
    press(46, kOption);
    press(46, kOption);
    EXPECT_EQ(recorder->toggles, 2);
    EXPECT_TRUE(delivered.empty());
    press(46, 0);
    EXPECT_EQ(delivered, (std::vector<std::uint16_t>{46, 46}));
    EXPECT_EQ(recorder->toggles, 2);
}

TEST_F(HotkeyCenterTest, ANewBindingTakesOverOnTheNotificationAndTheOldKeyDies) {
    meeting::MeetingHotkeyCenter center(router, registry());
    center.start();
    bind("chord:40:768:⇧⌘K");
    EXPECT_EQ(center.registered(), (MeetingHotkey{40, 768, "⇧⌘K"}));
    press(46, kOption);
    EXPECT_EQ(recorder->toggles, 0);
    EXPECT_EQ(delivered, (std::vector<std::uint16_t>{46, 46}));
    press(40, event_flags::command | event_flags::shift);
    EXPECT_EQ(recorder->toggles, 1);

    // Unbinding the function leaves ⌥M.
    bind("none");
    EXPECT_EQ(center.registered(), MeetingHotkey::fallback());
    press(46, kOption);
    EXPECT_EQ(recorder->toggles, 2);
    // start() again installs no second handler: one press, one toggle.
    center.start();
    press(46, kOption);
    EXPECT_EQ(recorder->toggles, 3);
}

TEST_F(HotkeyCenterTest, ACombinationTakenElsewhereIsLoggedAndTriedAgainLater) {
    auto& hotKeys = router->hotKeys();
    HotKeyService::HotKeyRef theirs = 0;
    ASSERT_EQ(hotKeys.registerHotKey(46, HotKeyService::optionKey, {1, 1}, hotKeys.makeTarget(), &theirs),
              HotKeyService::noErr);
    meeting::MeetingHotkeyCenter center(router, registry());
    center.start();
    EXPECT_FALSE(center.registered());
    EXPECT_EQ(log, (std::vector<std::string>{"Sivo meeting: 热键注册失败 status=-9878（⌥M）"}));

    hotKeys.unregisterHotKey(theirs);
    bind("chord:46:2048:");
    EXPECT_EQ(center.registered(), (MeetingHotkey{46, 2048, "自定义键"}));
    press(46, kOption);
    EXPECT_EQ(recorder->toggles, 1);
}

}  // namespace
}  // namespace sivo
