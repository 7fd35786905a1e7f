#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/MainLoop.h"
#include "platform/desktop/AccessibilityTrust.h"
#include "platform/desktop/EventStream.h"
#include "platform/desktop/InputRouter.h"
#include "platform/desktop/LocalAccessibilityTrust.h"

namespace sivo {
namespace {

constexpr std::uint64_t kKeys = eventMaskBit(event_type::keyDown) | eventMaskBit(event_type::keyUp);

struct RouterFixture : ::testing::Test {
    ManualMainLoop loop;
    ScopedMainLoop scope{loop};
    std::shared_ptr<InputRouter> router = InputRouter::make();
    std::vector<std::string> seen;      // "<tap>:<type>:<key>" in the order taps saw events
    std::vector<InputEvent> delivered;  // what reached the application

    void SetUp() override {
        router->setApplication([this](const InputEvent& e) { delivered.push_back(e); });
    }

    TapCallback recorder(std::string name, TapDisposition answer = TapDisposition::pass) {
        return [this, name, answer](std::uint32_t type, InputEvent& e) {
            seen.push_back(name + ":" + std::to_string(type) + ":" + std::to_string(e.keyCode()));
            return answer;
        };
    }
};

TEST_F(RouterFixture, TapsSeeEventsHeadInsertedFirstAndActiveOnesMayDrop) {
    auto first = router->createTap(TapPlacement::headInsert, TapOptions::defaultTap, kKeys, recorder("first"));
    auto tail = router->createTap(TapPlacement::tailAppend, TapOptions::listenOnly, kKeys, recorder("tail"));
    auto second = router->createTap(TapPlacement::headInsert, TapOptions::defaultTap, kKeys, recorder("second"));
    ASSERT_EQ(router->tapCount(), 3u);

    EXPECT_TRUE(router->dispatch(InputEvent::keyboard(0, true)));
    EXPECT_EQ(seen, (std::vector<std::string>{"second:10:0", "first:10:0", "tail:10:0"}));
    ASSERT_EQ(delivered.size(), 1u);

    // The later head tap drops Escape: nobody after it sees it, nor the application.
    seen.clear();
    second->invalidate();
    auto dropper =
        router->createTap(TapPlacement::headInsert, TapOptions::defaultTap, kKeys, [&](std::uint32_t, InputEvent& e) {
            seen.push_back("dropper");
            return e.keyCode() == 53 ? TapDisposition::drop : TapDisposition::pass;
        });
    EXPECT_FALSE(router->dispatch(InputEvent::keyboard(53, true)));
    EXPECT_EQ(seen, (std::vector<std::string>{"dropper"}));
    EXPECT_EQ(delivered.size(), 1u);

    // A listen-only tap cannot drop, nor change what the application gets.
    seen.clear();
    dropper->invalidate();
    first->invalidate();
    tail->invalidate();
    auto listener =
        router->createTap(TapPlacement::headInsert, TapOptions::listenOnly, kKeys, [](std::uint32_t, InputEvent& e) {
            e.setIntegerValueField(event_field::keyboardEventKeycode, 99);
            return TapDisposition::drop;
        });
    EXPECT_TRUE(router->dispatch(InputEvent::keyboard(53, true)));
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered.back().keyCode(), 53);
}

TEST_F(RouterFixture, MasksDisabledTapsAndRefusedCreation) {
    int flagsSeen = 0, keysSeen = 0;
    auto flags = router->createTap(TapPlacement::headInsert, TapOptions::listenOnly,
                                   eventMaskBit(event_type::flagsChanged), [&](std::uint32_t, InputEvent&) {
                                       ++flagsSeen;
                                       return TapDisposition::pass;
                                   });
    auto keys =
        router->createTap(TapPlacement::headInsert, TapOptions::defaultTap, kKeys, [&](std::uint32_t, InputEvent&) {
            ++keysSeen;
            return TapDisposition::drop;
        });
    router->dispatch(InputEvent::flagsChanged(61, event_flags::alternate | event_flags::rightAlternate));
    EXPECT_EQ(flagsSeen, 1);
    EXPECT_EQ(keysSeen, 0);
    EXPECT_EQ(delivered.size(), 1u);

    keys->setEnabled(false);
    EXPECT_TRUE(router->dispatch(InputEvent::keyboard(1, true)));
    EXPECT_EQ(keysSeen, 0);
    keys->setEnabled(true);
    EXPECT_FALSE(router->dispatch(InputEvent::keyboard(1, true)));
    EXPECT_EQ(keysSeen, 1);

    router->setRefusesTaps(true);
    EXPECT_EQ(router->createTap(TapPlacement::headInsert, TapOptions::defaultTap, kKeys, recorder("x")), nullptr);
}

TEST_F(RouterFixture, TheSystemSwitchingATapOffTellsItAndItCanSwitchBackOn) {
    std::vector<std::uint32_t> types;
    std::shared_ptr<EventTap> tap;
    tap = router->createTap(
        TapPlacement::headInsert, TapOptions::defaultTap, kKeys, [&](std::uint32_t type, InputEvent&) {
            types.push_back(type);
            if (type == event_type::tapDisabledByTimeout || type == event_type::tapDisabledByUserInput)
                tap->setEnabled(true);
            return TapDisposition::pass;
        });
    router->disableTap(*tap, false);
    router->disableTap(*tap, true);
    EXPECT_TRUE(tap->isEnabled());
    router->dispatch(InputEvent::keyboard(2, true));
    EXPECT_EQ(types, (std::vector<std::uint32_t>{event_type::tapDisabledByTimeout, event_type::tapDisabledByUserInput,
                                                 event_type::keyDown}));

    // A tap that does not switch itself back on sees nothing more.
    types.clear();
    tap->invalidate();
    tap = router->createTap(TapPlacement::headInsert, TapOptions::defaultTap, kKeys,
                            [&](std::uint32_t type, InputEvent&) {
                                types.push_back(type);
                                return TapDisposition::pass;
                            });
    router->disableTap(*tap, false);
    router->dispatch(InputEvent::keyboard(2, true));
    EXPECT_EQ(types, (std::vector<std::uint32_t>{event_type::tapDisabledByTimeout}));
}

TEST_F(RouterFixture, ATapRemovedInItsOwnCallbackGoesAfterTheDispatch) {
    // The callback owns state that dies with it; the tap invalidates itself while
    // it runs and keeps using that state afterwards.
    struct Owned {
        int calls = 0;
    };
    std::weak_ptr<Owned> watch;
    std::shared_ptr<EventTap> self;
    {
        auto owned = std::make_shared<Owned>();
        watch = owned;
        self = router->createTap(TapPlacement::headInsert, TapOptions::defaultTap, kKeys,
                                 [owned, &self](std::uint32_t, InputEvent&) {
                                     self->invalidate();
                                     ++owned->calls;  // still ours: the removal waits for the dispatch
                                     return TapDisposition::drop;
                                 });
    }
    auto later = router->createTap(TapPlacement::tailAppend, TapOptions::listenOnly, kKeys, recorder("later"));
    EXPECT_FALSE(router->dispatch(InputEvent::keyboard(53, false)));
    EXPECT_TRUE(seen.empty());  // the drop still holds for this event
    EXPECT_EQ(router->tapCount(), 1u);
    EXPECT_TRUE(watch.expired());  // gone with its callback once the dispatch returned

    // A self-removing listen-only tap: the taps after it still see the event.
    auto quitter =
        router->createTap(TapPlacement::headInsert, TapOptions::listenOnly, kKeys, [&](std::uint32_t, InputEvent&) {
            seen.push_back("quitter");
            router->taps().front()->invalidate();
            return TapDisposition::pass;
        });
    EXPECT_TRUE(router->dispatch(InputEvent::keyboard(53, true)));
    EXPECT_EQ(seen, (std::vector<std::string>{"quitter", "later:10:53"}));
    EXPECT_FALSE(quitter->isValid());
    EXPECT_EQ(router->tapCount(), 1u);
}

TEST_F(RouterFixture, PostedEventsKeepTheirFieldsAndComeThroughTheTapsOnTheLoop) {
    std::vector<std::int64_t> userData;
    auto tap =
        router->createTap(TapPlacement::headInsert, TapOptions::listenOnly, kKeys, [&](std::uint32_t, InputEvent& e) {
            userData.push_back(e.integerValueField(event_field::eventSourceUserData));
            return TapDisposition::pass;
        });
    loop.advance(1.25);
    InputEvent copy = InputEvent::keyboard(8, true, event_flags::command, "c");
    copy.setIntegerValueField(event_field::eventSourceUserData, InputEvent::kSivoUserData);
    router->post(copy);
    router->post(InputEvent::keyboard(8, false, event_flags::command));
    EXPECT_TRUE(delivered.empty());  // not before the loop runs
    loop.runUntilIdle();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(userData, (std::vector<std::int64_t>{InputEvent::kSivoUserData, 0}));
    EXPECT_TRUE(delivered[0].isFromSivo());
    EXPECT_EQ(delivered[0].unicodeString(), "c");
    EXPECT_EQ(delivered[0].flags(), event_flags::command);
    EXPECT_EQ(delivered[0].timestamp(), 1'250'000'000u);  // nanoseconds on the loop's clock
    EXPECT_EQ(delivered[1].type(), event_type::keyUp);

    // A stamped event keeps its time.
    InputEvent stamped = InputEvent::keyboard(1, true);
    stamped.setTimestamp(7);
    router->dispatch(stamped);
    EXPECT_EQ(delivered.back().timestamp(), 7u);
}

TEST_F(RouterFixture, GlobalMonitorsSeeWhatReachedAnotherApplicationAfterIt) {
    constexpr std::uint64_t kPresses = eventMaskBit(event_type::leftMouseDown) | eventMaskBit(event_type::scrollWheel);
    std::vector<std::string> told;
    router->setApplication([&](const InputEvent& e) { told.push_back("app:" + std::to_string(e.type())); });
    const int clicks = router->addGlobalMonitor(
        kPresses, [&](const InputEvent& e) { told.push_back("monitor:" + std::to_string(e.type())); });
    auto dropper =
        router->createTap(TapPlacement::headInsert, TapOptions::defaultTap, eventMaskBit(event_type::scrollWheel),
                          [](std::uint32_t, InputEvent&) { return TapDisposition::drop; });
    router->dispatch(InputEvent::mouse(event_type::leftMouseDown, {10, 20}));
    router->dispatch(InputEvent::mouse(event_type::rightMouseDown, {10, 20}));
    router->dispatch(InputEvent::mouse(event_type::scrollWheel, {10, 20}));
    EXPECT_EQ(told, (std::vector<std::string>{"app:1", "monitor:1", "app:3"}))
        << "after the application, only its mask, nothing a tap dropped";

    // A monitor that takes another off (or itself) inside a dispatch: the removed one
    // hears nothing more, not even of this event.
    told.clear();
    dropper->invalidate();
    int second = 0;
    const int first = router->addGlobalMonitor(kPresses, [&](const InputEvent&) {
        told.push_back("first");
        router->removeMonitor(second);
        router->removeMonitor(clicks);
    });
    second = router->addGlobalMonitor(kPresses, [&](const InputEvent&) { told.push_back("second"); });
    router->dispatch(InputEvent::mouse(event_type::scrollWheel, {0, 0}));
    EXPECT_EQ(told, (std::vector<std::string>{"app:22", "monitor:22", "first"}));
    EXPECT_EQ(router->monitorCount(), 1u);
    router->removeMonitor(first);
    router->removeMonitor(first);
    EXPECT_EQ(router->monitorCount(), 0u);
}

// A stream of another desktop: what it monitors is dispatched, the program's own
// events go out through it, and each key it is asked to hold is held once.
struct RecordingStream final : EventStream {
    Sink sink;
    std::vector<InputEvent> injected;
    std::vector<std::string> grabs;  // "+<key>" grabbed, "-<key>" let go
    void monitor(Sink s) override { sink = std::move(s); }
    void grabKey(std::uint16_t key) override { grabs.push_back("+" + std::to_string(key)); }
    void ungrabKey(std::uint16_t key) override { grabs.push_back("-" + std::to_string(key)); }
    void inject(InputEvent event) override { injected.push_back(std::move(event)); }
};

TEST(InputRouterStream, MonitoredEventsAreDispatchedPostsGoOutAndGrabsAreHeldWhileAnyLives) {
    ManualMainLoop loop;
    ScopedMainLoop scope{loop};
    auto stream = std::make_shared<RecordingStream>();
    auto router = InputRouter::make(stream);
    std::vector<std::uint16_t> delivered;
    router->setApplication([&](const InputEvent& e) { delivered.push_back(e.keyCode()); });
    auto tap = router->createTap(
        TapPlacement::headInsert, TapOptions::defaultTap, kKeys,
        [](std::uint32_t, InputEvent& e) { return e.keyCode() == 53 ? TapDisposition::drop : TapDisposition::pass; });

    ASSERT_TRUE(stream->sink);
    stream->sink(InputEvent::keyboard(0, true));
    stream->sink(InputEvent::keyboard(53, true));
    EXPECT_EQ(delivered, std::vector<std::uint16_t>{0}) << "the taps still decide";

    router->post(InputEvent::keyboard(9, true, event_flags::command));
    loop.runUntilIdle();
    ASSERT_EQ(stream->injected.size(), 1u);
    EXPECT_EQ(stream->injected[0].keyCode(), 9);
    EXPECT_EQ(delivered.size(), 1u) << "a posted event arrives only as the stream brings it back";

    auto first = router->grabKey(53);
    auto second = router->grabKey(53);
    auto other = router->grabKey(0);
    first.reset();
    EXPECT_EQ(stream->grabs, (std::vector<std::string>{"+53", "+0"}));
    second.reset();
    other.reset();
    EXPECT_EQ(stream->grabs, (std::vector<std::string>{"+53", "+0", "-53", "-0"}));
    auto late = router->grabKey(53);
    router.reset();
    late.reset();  // the router went first: nothing to let go
    EXPECT_EQ(stream->grabs.size(), 5u);
}

TEST(AccessibilityTrust, ProgramsAreTrustedTestsScriptItAndPromptsAreCounted) {
    LocalAccessibilityTrust trust;
    EXPECT_TRUE(trust.isTrusted());
    trust.setTrusted(false);
    EXPECT_FALSE(trust.isTrustedWithOptions(false));
    EXPECT_EQ(trust.promptRequests(), 0);
    EXPECT_FALSE(trust.isTrustedWithOptions(true));
    EXPECT_FALSE(trust.isTrustedWithOptions(true));
    EXPECT_EQ(trust.promptRequests(), 2);

    auto scripted = std::make_shared<LocalAccessibilityTrust>(false);
    AccessibilityTrust::setShared(scripted);
    EXPECT_FALSE(AccessibilityTrust::shared().isTrusted());
    AccessibilityTrust::setShared(nullptr);
    EXPECT_TRUE(AccessibilityTrust::shared().isTrusted());
}

}  // namespace
}  // namespace sivo
