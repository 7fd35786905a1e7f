#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/keys/TranslateKeyGesture.h"
#include "core/keys/VoiceKeyGesture.h"

namespace sivo {
namespace {

// ---- Voice key -------------------------------------------------------------

struct VoiceEvent {
    bool down;
    double at;
    bool recording;  // only for presses
    VoiceKeyGesture::Action expected;
};

struct VoiceCase {
    std::string name;
    double ghostWindow;
    std::vector<VoiceEvent> events;
};

using VA = VoiceKeyGesture::Action;

VoiceEvent press(double at, bool recording, VA expected) { return {true, at, recording, expected}; }
VoiceEvent release(double at) { return {false, at, false, VA::none}; }

TEST(VoiceKeyGesture, TimedEventTables) {
    // 1/16 is exact in binary, so the bound case tests the bound and not rounding.
    const std::vector<VoiceCase> cases{
        {"the first press ever begins", 0.08, {press(0.0, false, VA::begin)}},
        {"a press while recording ends", 0.08, {press(0.0, false, VA::begin), release(0.2), press(2.0, true, VA::end)}},
        {"a press right after a release is a ghost",
         0.08,
         {press(0.0, false, VA::begin), release(1.0), press(1.03, true, VA::none), release(1.05),
          press(1.5, true, VA::end)}},
        {"a ghost is dropped whatever the recording state",
         0.08,
         {release(1.0), press(1.07, false, VA::none), press(1.07, true, VA::none)}},
        {"exactly the ghost window after a release still counts",
         0.0625,
         {release(1.0), press(1.0625, false, VA::begin)}},
        {"just inside the ghost window does not", 0.0625, {release(1.0), press(1.046875, false, VA::none)}},
        {"a press stores nothing: two presses without a release both act",
         0.08,
         {press(0.0, false, VA::begin), press(0.01, true, VA::end)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VoiceKeyGesture gesture(c.ghostWindow);
        for (std::size_t i = 0; i < c.events.size(); ++i) {
            SCOPED_TRACE("event " + std::to_string(i));
            const auto& e = c.events[i];
            if (e.down) {
                EXPECT_EQ(gesture.keyDown(e.at, e.recording), e.expected);
            } else {
                EXPECT_EQ(gesture.keyUp(e.at), VA::none);
                EXPECT_EQ(gesture.lastKeyUp, e.at);
            }
        }
    }
}

TEST(VoiceKeyGesture, StartsWithNoReleaseSeen) {
    const VoiceKeyGesture gesture(0.08);
    EXPECT_EQ(gesture.lastKeyUp, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(gesture, VoiceKeyGesture(0.08));
    EXPECT_NE(gesture, VoiceKeyGesture(0.1));
}

// ---- Translate key ---------------------------------------------------------

using TA = TranslateKeyGesture::Action;

struct TranslateEvent {
    bool down;
    double at;
    TA expected;  // only for releases
};

TranslateEvent down(double at) { return {true, at, TA::none}; }
TranslateEvent up(double at, TA expected = TA::none) { return {false, at, expected}; }

struct TranslateCase {
    std::string name;
    std::vector<TranslateEvent> events;
};

void run(TranslateKeyGesture& gesture, const std::vector<TranslateEvent>& events) {
    for (std::size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE("event " + std::to_string(i));
        const auto& e = events[i];
        if (e.down) {
            gesture.keyDown(e.at);
        } else {
            EXPECT_EQ(gesture.keyUp(e.at), e.expected);
            EXPECT_EQ(gesture.lastKeyUp, e.at);
        }
    }
}

TEST(TranslateKeyGesture, TimedEventTablesWithCallersWindows) {
    const std::vector<TranslateCase> cases{
        {"a double tap fires", {down(0), up(0.1), down(0.3), up(0.4, TA::fire)}},
        {"a second press after the double window starts a new first tap",
         {down(0), up(0.1), down(0.6), up(0.7), down(0.8), up(0.9, TA::fire)}},
        {"the double window runs from press to press, not from the release", {down(0), up(0.3), down(0.55), up(0.6)}},
        {"a first press held too long is no tap", {down(0), up(0.5), down(0.6), up(0.7)}},
        {"a second press held too long does not fire", {down(0), up(0.1), down(0.3), up(0.8), down(0.9), up(1.0)}},
        {"a ghost second press leaves the first tap standing",
         {down(0), up(0.1), down(0.12), up(0.14), down(0.3), up(0.4, TA::fire)}},
        {"a ghost first press does not count as a tap",
         {down(-1), up(0), down(0.03), up(0.05), down(0.2), up(0.3), down(0.5), up(0.6, TA::fire)}},
        {"a short press long after any release is a tap", {down(0), up(0.01), down(0.1), up(0.12, TA::fire)}},
        {"a press seen while down starts over from it", {down(0), down(0.2), up(0.3), down(0.4), up(0.45, TA::fire)}},
        {"a triple tap fires once", {down(0), up(0.1), down(0.2), up(0.3, TA::fire), down(0.4), up(0.5)}},
        {"a release with no press seen does nothing", {up(0.1), up(0.2)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TranslateKeyGesture gesture(0.35, 0.5, 0.06);
        run(gesture, c.events);
    }
}

TEST(TranslateKeyGesture, InclusiveAndStrictBounds) {
    // Windows that binary fractions hold exactly (tap 1/4, double 1/2, ghost 1/16),
    // with times in 1/64 steps, so each case sits exactly on or just past a bound.
    const std::vector<TranslateCase> cases{
        {"holds of exactly the tap window and a second press exactly the double window after the first",
         {down(0), up(0.25), down(0.5), up(0.75, TA::fire)}},
        {"a first hold 1/64 past the tap window", {down(0), up(0.265625), down(0.5), up(0.5625)}},
        {"a second hold 1/64 past the tap window", {down(0), up(0.125), down(0.5), up(0.765625)}},
        {"a second press 1/64 past the double window", {down(0), up(0.125), down(0.515625), up(0.625)}},
        {"a press held exactly the ghost window is no ghost",
         {down(0), up(0.125), down(0.15625), up(0.21875, TA::fire)}},
        {"a press begun exactly the ghost window after a release is no ghost",
         {down(0), up(0.125), down(0.1875), up(0.203125, TA::fire)}},
        {"a ghost needs both strictly below the window",
         {down(0), up(0.125), down(0.171875), up(0.1875), down(0.375), up(0.4375, TA::fire)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TranslateKeyGesture gesture(0.25, 0.5, 0.0625);
        run(gesture, c.events);
    }
}

TEST(TranslateKeyGesture, ResetForgetsTapsButKeepsLastRelease) {
    const TranslateKeyGesture fresh(0.35, 0.5, 0.06);

    TranslateKeyGesture afterTap = fresh;
    run(afterTap, {down(0), up(0.1)});
    afterTap.reset();
    EXPECT_EQ(afterTap.lastKeyUp, 0.1);
    TranslateKeyGesture expected = fresh;
    expected.lastKeyUp = 0.1;
    EXPECT_EQ(afterTap, expected);
    run(afterTap, {down(0.3), up(0.4)});  // would have fired without the reset

    TranslateKeyGesture duringSecond = fresh;
    run(duringSecond, {down(0), up(0.1), down(0.3)});
    duringSecond.reset();
    run(duringSecond, {up(0.4)});

    // The kept release still marks a following bounce as a ghost.
    TranslateKeyGesture bounce = fresh;
    run(bounce, {down(-1), up(0)});
    bounce.reset();
    run(bounce, {down(0.03), up(0.05), down(0.2), up(0.3), down(0.5), up(0.6, TA::fire)});
}

}  // namespace
}  // namespace sivo
