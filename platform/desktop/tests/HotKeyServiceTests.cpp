// Global hot keys on the session's event stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/MainLoop.h"
#include "platform/desktop/HotKeyService.h"
#include "platform/desktop/InputRouter.h"

namespace sivo {
namespace {

constexpr HotKeyService::HotKeyID kSivo{0x5349564F, 1};  // 'SIVO', 1
constexpr std::uint64_t kOption = event_flags::alternate | event_flags::leftAlternate;

struct HotKeyFixture : ::testing::Test {
    ManualMainLoop loop;
    ScopedMainLoop scope{loop};
    std::shared_ptr<InputRouter> router = InputRouter::make();
    HotKeyService& hotKeys = router->hotKeys();
    std::vector<std::string> seen;  // "tap:<key>", "app:<key>", "press:<id>"

    void SetUp() override {
        router->setApplication([this](const InputEvent& e) { seen.push_back("app:" + std::to_string(e.keyCode())); });
        router->createTap(TapPlacement::headInsert, TapOptions::defaultTap,
                          eventMaskBit(event_type::keyDown) | eventMaskBit(event_type::keyUp),
                          [this](std::uint32_t, InputEvent& e) {
                              seen.push_back("tap:" + std::to_string(e.keyCode()));
                              return TapDisposition::pass;
                          });
    }
    HotKeyService::HandlerRef listen(HotKeyService::EventTarget target, std::string name,
                                     HotKeyService::Status answer = HotKeyService::noErr) {
        HotKeyService::HandlerRef ref = 0;
        EXPECT_EQ(hotKeys.installHandler(
                      target,
                      [this, name, answer](HotKeyService::HotKeyID id) {
                          seen.push_back(name + ":" + std::to_string(id.id));
                          return answer;
                      },
                      &ref),
                  HotKeyService::noErr);
        return ref;
    }
    // A key down and up, as the keyboard sends them.
    void press(std::uint16_t key, std::uint64_t flags) {
        router->dispatch(InputEvent::keyboard(key, true, flags));
        router->dispatch(InputEvent::keyboard(key, false, flags));
    }
};

TEST_F(HotKeyFixture, ARegisteredCombinationIsTakenBeforeTapsAndItsPressArrivesOnTheLoop) {
    listen(hotKeys.dispatcherTarget(), "press");
    HotKeyService::HotKeyRef ref = 0;
    ASSERT_EQ(hotKeys.registerHotKey(46, HotKeyService::optionKey, kSivo, hotKeys.dispatcherTarget(), &ref),
              HotKeyService::noErr);

    EXPECT_FALSE(router->dispatch(InputEvent::keyboard(46, true, kOption)));
    EXPECT_TRUE(seen.empty()) << "the press waits for the loop";
    loop.runUntilIdle();
    EXPECT_EQ(seen, (std::vector<std::string>{"press:1"}));

    // Held down: repeats and the key up are taken too, without further presses.
    InputEvent repeat = InputEvent::keyboard(46, true, kOption);
    repeat.setIntegerValueField(event_field::keyboardEventAutorepeat, 1);
    EXPECT_FALSE(router->dispatch(repeat));
    EXPECT_FALSE(router->dispatch(InputEvent::keyboard(46, false, 0)));
    loop.runUntilIdle();
    EXPECT_EQ(seen, (std::vector<std::string>{"press:1"}));

    // M alone, or with other modifiers, or with Caps Lock on top, is another key.
    seen.clear();
    press(46, 0);
    press(46, kOption | event_flags::command);
    loop.runUntilIdle();
    EXPECT_EQ(seen, (std::vector<std::string>{"tap:46", "app:46", "tap:46", "app:46", "tap:46", "app:46", "tap:46",
                                              "app:46"}));
    seen.clear();
    press(46, kOption | event_flags::alphaShift);
    loop.runUntilIdle();
    EXPECT_EQ(seen, (std::vector<std::string>{"press:1"}));

    // Unregistered, the combination reaches the taps and the application again.
    seen.clear();
    EXPECT_EQ(hotKeys.unregisterHotKey(ref), HotKeyService::noErr);
    EXPECT_EQ(hotKeys.unregisterHotKey(ref), HotKeyService::eventHotKeyInvalidErr);
    press(46, kOption);
    loop.runUntilIdle();
    EXPECT_EQ(seen, (std::vector<std::string>{"tap:46", "app:46", "tap:46", "app:46"}));
}

TEST_F(HotKeyFixture, ACombinationAnotherProgramHoldsIsRefusedAndItsPressesGoThere) {
    const auto other = hotKeys.makeTarget();
    listen(other, "other");
    listen(hotKeys.dispatcherTarget(), "ours");
    HotKeyService::HotKeyRef theirs = 0, ours = 0;
    ASSERT_EQ(hotKeys.registerHotKey(46, HotKeyService::optionKey, {0x4F544852, 7}, other, &theirs),
              HotKeyService::noErr);
    EXPECT_EQ(hotKeys.registerHotKey(46, HotKeyService::optionKey, kSivo, hotKeys.dispatcherTarget(), &ours),
              HotKeyService::eventHotKeyExistsErr);
    press(46, kOption);
    loop.runUntilIdle();
    EXPECT_EQ(seen, (std::vector<std::string>{"other:7"}));

    // Another combination is free.
    seen.clear();
    ASSERT_EQ(hotKeys.registerHotKey(40, HotKeyService::cmdKey | HotKeyService::shiftKey, kSivo,
                                     hotKeys.dispatcherTarget(), &ours),
              HotKeyService::noErr);
    press(40, event_flags::command | event_flags::shift);
    loop.runUntilIdle();
    EXPECT_EQ(seen, (std::vector<std::string>{"ours:1"}));

    EXPECT_EQ(hotKeys.registerHotKey(46, 0, kSivo, 999, &ours), HotKeyService::paramErr);
}

// The session's combinations held elsewhere (another desktop's key grabs): what the
// backend refuses is refused, and every registration is let go at its end.
TEST(HotKeyBackendSeam, TheBackendDecidesWhatIsTakenAndGetsEveryCombinationBack) {
    struct Recording final : HotKeyBackend {
        std::vector<std::string> log;
        bool grab(std::uint32_t key, std::uint32_t modifiers) override {
            log.push_back("grab " + std::to_string(key) + "/" + std::to_string(modifiers));
            return key != 49;  // Space is another program's
        }
        void release(std::uint32_t key, std::uint32_t modifiers) override {
            log.push_back("release " + std::to_string(key) + "/" + std::to_string(modifiers));
        }
    };
    auto backend = std::make_shared<Recording>();
    {
        HotKeyService service(backend);
        HotKeyService::HotKeyRef taken = 0, refused = 0, kept = 0;
        EXPECT_EQ(service.registerHotKey(46, HotKeyService::optionKey, kSivo, service.dispatcherTarget(), &taken),
                  HotKeyService::noErr);
        EXPECT_EQ(service.registerHotKey(49, HotKeyService::cmdKey, kSivo, service.dispatcherTarget(), &refused),
                  HotKeyService::eventHotKeyExistsErr);
        EXPECT_EQ(service.registerHotKey(1, 0, kSivo, service.dispatcherTarget(), &kept), HotKeyService::noErr);
        EXPECT_EQ(service.unregisterHotKey(taken), HotKeyService::noErr);
        EXPECT_EQ(service.unregisterHotKey(taken), HotKeyService::eventHotKeyInvalidErr);
    }
    EXPECT_EQ(backend->log,
              (std::vector<std::string>{"grab 46/2048", "grab 49/256", "grab 1/0", "release 46/2048", "release 1/0"}));
}

TEST_F(HotKeyFixture, HandlersOfATargetRunInOrderUntilOneTakesThePress) {
    const auto first = listen(hotKeys.dispatcherTarget(), "first", HotKeyService::eventNotHandledErr);
    listen(hotKeys.dispatcherTarget(), "second");
    listen(hotKeys.dispatcherTarget(), "third");
    HotKeyService::HotKeyRef ref = 0;
    ASSERT_EQ(hotKeys.registerHotKey(12, HotKeyService::controlKey, kSivo, hotKeys.dispatcherTarget(), &ref),
              HotKeyService::noErr);
    press(12, event_flags::control);
    loop.runUntilIdle();
    EXPECT_EQ(seen, (std::vector<std::string>{"first:1", "second:1"}));

    seen.clear();
    EXPECT_EQ(hotKeys.removeHandler(first), HotKeyService::noErr);
    EXPECT_EQ(hotKeys.removeHandler(first), HotKeyService::paramErr);
    press(12, event_flags::control);
    loop.runUntilIdle();
    EXPECT_EQ(seen, (std::vector<std::string>{"second:1"}));
}

TEST_F(HotKeyFixture, APressQueuedForAServiceThatWentAwayIsDropped) {
    auto other = InputRouter::make();
    int presses = 0;
    HotKeyService::HandlerRef handler = 0;
    HotKeyService::HotKeyRef ref = 0;
    other->hotKeys().installHandler(
        other->hotKeys().dispatcherTarget(), [&](HotKeyService::HotKeyID) { return ++presses, HotKeyService::noErr; },
        &handler);
    other->hotKeys().registerHotKey(46, HotKeyService::optionKey, kSivo, other->hotKeys().dispatcherTarget(), &ref);
    other->dispatch(InputEvent::keyboard(46, true, kOption));
    other.reset();
    loop.runUntilIdle();
    EXPECT_EQ(presses, 0);
}

}  // namespace
}  // namespace sivo
