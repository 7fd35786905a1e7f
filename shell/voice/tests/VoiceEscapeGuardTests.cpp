#include <gtest/gtest.h>

#include <vector>

#include "platform/base/MainLoop.h"
#include "platform/desktop/AccessibilityTrust.h"
#include "platform/desktop/InputRouter.h"
#include "platform/desktop/LocalAccessibilityTrust.h"
#include "platform/desktop/ScriptedEventStream.h"
#include "shell/voice/VoiceEscapeGuard.h"

namespace sivo::voice {
namespace {

constexpr std::uint16_t kEscape = 53;

class VoiceEscapeGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        InputRouter::setShared(router);
        AccessibilityTrust::setShared(trust);
        router->setApplication([this](const InputEvent& e) { application.push_back(e); });
    }
    void TearDown() override {
        InputRouter::setShared(nullptr);
        AccessibilityTrust::setShared(nullptr);
    }

    bool key(std::uint16_t code, bool down, bool repeat = false) {
        InputEvent e = InputEvent::keyboard(code, down);
        if (repeat) e.setIntegerValueField(event_field::keyboardEventAutorepeat, 1);
        return router->dispatch(e);
    }
    // The controller's reaction to Escape: cancel the session, which ends the guard
    // while the key is still down.
    std::function<void()> cancelling() {
        return [this] {
            ++escapes;
            guard.end();
        };
    }

    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    std::shared_ptr<InputRouter> router = InputRouter::make();
    std::shared_ptr<LocalAccessibilityTrust> trust = std::make_shared<LocalAccessibilityTrust>(true);
    std::vector<InputEvent> application;
    int escapes = 0;
    VoiceEscapeGuard guard;
};

TEST_F(VoiceEscapeGuardTest, EscapeIsSwallowedWholeAndReportedOnceThenTheTapGoes) {
    guard.begin(cancelling());
    ASSERT_TRUE(guard.hasTap());
    EXPECT_EQ(router->tapCount(), 1u);
    EXPECT_FALSE(key(kEscape, true));
    EXPECT_EQ(escapes, 1);
    EXPECT_TRUE(guard.filter().isDraining());
    EXPECT_FALSE(key(kEscape, true, true));
    EXPECT_FALSE(key(kEscape, true, true));
    EXPECT_EQ(escapes, 1);
    // The release is the last thing swallowed; the tap takes itself away with it.
    EXPECT_FALSE(key(kEscape, false));
    EXPECT_FALSE(guard.hasTap());
    EXPECT_EQ(router->tapCount(), 0u);
    EXPECT_TRUE(application.empty());
    EXPECT_FALSE(guard.hasPendingDrain());

    // A second session, ended without Escape: the next Escape reaches the application.
    guard.begin(cancelling());
    EXPECT_TRUE(key(kEscape, false));  // a stray release passes
    guard.end();
    EXPECT_FALSE(guard.hasTap());
    EXPECT_TRUE(key(kEscape, true));
    EXPECT_EQ(escapes, 1);
    EXPECT_EQ(application.size(), 2u);
}

TEST_F(VoiceEscapeGuardTest, OtherKeysAndModifiersPassDuringASession) {
    int reported = 0;
    guard.begin([&] { ++reported; });
    EXPECT_TRUE(key(0, true));
    EXPECT_TRUE(key(0, false));
    EXPECT_TRUE(router->dispatch(InputEvent::flagsChanged(61, event_flags::alternate | event_flags::rightAlternate)));
    EXPECT_TRUE(router->dispatch(InputEvent::flagsChanged(61, 0)));
    EXPECT_EQ(application.size(), 4u);
    EXPECT_EQ(reported, 0);
    // Escape without ending the session: swallowed, the release too, the tap stays.
    EXPECT_FALSE(key(kEscape, true));
    EXPECT_FALSE(key(kEscape, false));
    EXPECT_EQ(reported, 1);
    EXPECT_TRUE(guard.hasTap());
    // A new press in the same session is reported again.
    EXPECT_FALSE(key(kEscape, true));
    EXPECT_EQ(reported, 2);
}

TEST_F(VoiceEscapeGuardTest, AHeldEscapeKeepsTheTapTwoSecondsAtMost) {
    guard.begin(cancelling());
    key(kEscape, true);
    loop.advance(1.99);
    EXPECT_TRUE(guard.hasTap());
    EXPECT_FALSE(key(kEscape, true, true));
    loop.advance(0.01);
    EXPECT_FALSE(guard.hasTap());
    EXPECT_EQ(router->tapCount(), 0u);
    loop.advance(0.5);
    EXPECT_TRUE(key(kEscape, false));  // the late release reaches the application
    EXPECT_EQ(application.size(), 1u);
}

TEST_F(VoiceEscapeGuardTest, ASessionBegunWhileDrainingKeepsTheTapAndSwallowsTheOldRelease) {
    guard.begin(cancelling());
    key(kEscape, true);
    loop.advance(1);
    const auto tap = router->taps().front();
    guard.begin(cancelling());
    EXPECT_EQ(router->taps().front(), tap);
    EXPECT_EQ(router->tapCount(), 1u);
    loop.advance(1.5);  // past the old drain's end
    EXPECT_TRUE(guard.hasTap());
    EXPECT_FALSE(key(kEscape, false));  // the release awaited from before
    EXPECT_TRUE(guard.hasTap());        // not draining: the tap serves the new session
    EXPECT_TRUE(application.empty());
    EXPECT_FALSE(key(kEscape, true));
    EXPECT_EQ(escapes, 2);
}

TEST_F(VoiceEscapeGuardTest, AnOldDrainNeverCutsALaterSessionShort) {
    // Session A: Escape cancels it, the release ends the drain.
    guard.begin(cancelling());
    key(kEscape, true);
    loop.advance(0.5);
    key(kEscape, false);
    ASSERT_FALSE(guard.hasTap());
    // Session B, begun and cancelled with Escape held, past the time A's drain
    // would have ended.
    loop.advance(0.5);
    guard.begin(cancelling());
    loop.advance(0.2);
    key(kEscape, true);
    loop.advance(0.9);  // 2.1 s after A's press
    EXPECT_TRUE(guard.hasTap());
    EXPECT_FALSE(key(kEscape, false));  // B's release is still swallowed
    EXPECT_TRUE(application.empty());
    EXPECT_EQ(loop.pendingTimers(), 0u);
}

TEST_F(VoiceEscapeGuardTest, WithoutTrustThereIsNoTapAndOnePromptPerGuard) {
    trust->setTrusted(false);
    guard.begin(cancelling());
    EXPECT_FALSE(guard.hasTap());
    EXPECT_EQ(trust->promptRequests(), 1);
    EXPECT_TRUE(guard.prompted());
    EXPECT_TRUE(key(kEscape, true));
    EXPECT_EQ(escapes, 0);
    // Ending without a tap leaves the flags as they are.
    guard.end();
    EXPECT_TRUE(guard.filter().sessionActive());
    guard.begin(cancelling());
    EXPECT_EQ(trust->promptRequests(), 1);

    // Trusted again, but the system refuses the tap: silently none.
    trust->setTrusted(true);
    router->setRefusesTaps(true);
    guard.begin(cancelling());
    EXPECT_FALSE(guard.hasTap());
    EXPECT_EQ(trust->promptRequests(), 1);
}

TEST_F(VoiceEscapeGuardTest, ATapTheSystemSwitchedOffSwitchesBackOn) {
    guard.begin(cancelling());
    auto tap = router->taps().front();
    router->disableTap(*tap, false);
    EXPECT_TRUE(tap->isEnabled());
    router->disableTap(*tap, true);
    EXPECT_TRUE(tap->isEnabled());
    EXPECT_FALSE(key(kEscape, true));
    EXPECT_EQ(escapes, 1);
}

// A desktop whose stream cannot drop an event keeps Escape from the application by
// the grab, held exactly as long as the tap.
TEST_F(VoiceEscapeGuardTest, EscapeIsGrabbedForAsLongAsTheTapIsThere) {
    const auto& stream = dynamic_cast<const ScriptedEventStream&>(router->stream());
    guard.begin(cancelling());
    EXPECT_TRUE(stream.isGrabbed(kEscape));
    key(kEscape, true);
    EXPECT_TRUE(stream.isGrabbed(kEscape)) << "draining: the release is still the guard's";
    key(kEscape, false);
    EXPECT_FALSE(stream.isGrabbed(kEscape));

    guard.begin(cancelling());
    guard.end();
    EXPECT_FALSE(stream.isGrabbed(kEscape));

    {
        VoiceEscapeGuard local;
        local.begin([] {});
        EXPECT_TRUE(stream.isGrabbed(kEscape));
    }
    EXPECT_FALSE(stream.isGrabbed(kEscape));

    trust->setTrusted(false);
    VoiceEscapeGuard untrusted;
    untrusted.begin([] {});
    EXPECT_FALSE(stream.isGrabbed(kEscape));
}

TEST_F(VoiceEscapeGuardTest, AGoneGuardLeavesNoTap) {
    {
        VoiceEscapeGuard local;
        local.begin([] {});
        EXPECT_EQ(router->tapCount(), 1u);
    }
    EXPECT_EQ(router->tapCount(), 0u);
    EXPECT_TRUE(key(kEscape, true));
}

}  // namespace
}  // namespace sivo::voice
