#include <gtest/gtest.h>

#include <cmath>

#include "platform/base/MainLoop.h"
#include "platform/graphics/Animation.h"

namespace sivo {
namespace {

// Integrates the oscillator x'' = -k (x - target) - c x' numerically, as a check on
// the closed form.
double integrate(const Spring& s, double from, double target, double v0, double t) {
    double x = from, v = v0;
    const int steps = 200000;
    const double dt = t / steps;
    for (int i = 0; i < steps; ++i) {
        // Semi-implicit Euler is stable and accurate enough at this step.
        const double a = -s.stiffness() * (x - target) - s.damping() * v;
        v += a * dt;
        x += v * dt;
    }
    return x;
}

TEST(Spring, ValuesAtGivenTimes) {
    const Spring glide{0.5, 0.3};
    EXPECT_NEAR(glide.value(0, 100, 0, 0.1), 42.33, 0.01);
    EXPECT_DOUBLE_EQ(glide.value(0, 100, 0, 0), 0);
    EXPECT_DOUBLE_EQ(glide.velocity(0, 100, 250, 0), 250);
    EXPECT_NEAR(glide.stiffness(), std::pow(2 * M_PI / 0.5, 2), 1e-9);
    EXPECT_NEAR(glide.damping(), 4 * M_PI * 0.7 / 0.5, 1e-9);
    // A bouncy spring passes its target before it comes back.
    double peak = 0;
    for (double t = 0; t < 1; t += 0.001) peak = std::max(peak, glide.value(0, 100, 0, t));
    EXPECT_GT(peak, 100.5);
}

TEST(Spring, ClosedFormAgreesWithTheOscillatorForEveryDampingRegime) {
    struct Case {
        Spring spring;
        double from, target, v0, t;
    } cases[] = {
        {{0.5, 0.3}, 0, 100, 0, 0.1},      // under-damped
        {{0.5, 0.3}, 40, -20, 300, 0.27},  // under-damped, moving away at first
        {{0.35, 0.0}, 10, 0, -50, 0.2},    // critically damped
        {{0.4, -0.5}, 0, 1, 2, 0.3},       // over-damped
    };
    for (const auto& c : cases) {
        const double expected = integrate(c.spring, c.from, c.target, c.v0, c.t);
        EXPECT_NEAR(c.spring.value(c.from, c.target, c.v0, c.t), expected, 0.01) << "bounce " << c.spring.bounce;
        const double h = 1e-6;
        const double numeric =
            (c.spring.value(c.from, c.target, c.v0, c.t + h) - c.spring.value(c.from, c.target, c.v0, c.t - h)) /
            (2 * h);
        EXPECT_NEAR(c.spring.velocity(c.from, c.target, c.v0, c.t), numeric, 1e-3) << "bounce " << c.spring.bounce;
    }
}

TEST(Spring, SettlingDurationEndsTheMotionWithinEpsilon) {
    const struct {
        Spring spring;
        double from, target, v0, epsilon;
    } cases[] = {
        {{0.5, 0.3}, 0, 100, 0, 0.5}, {{0.5, 0.3}, 300, 20, -900, 0.5}, {{0.35, 0.25}, 0, 1, 0, 0.005},
        {{0.35, 0.0}, 0, 50, 0, 0.4}, {{0.4, -0.5}, 0, 1, 3, 0.005},
    };
    for (const auto& c : cases) {
        const double settle = c.spring.settlingDuration(c.from, c.target, c.v0, c.epsilon);
        EXPECT_GT(settle, 0);
        EXPECT_LT(settle, 5);
        for (double t = settle; t < settle + 3; t += 0.002)
            ASSERT_LE(std::abs(c.spring.value(c.from, c.target, c.v0, t) - c.target), c.epsilon) << "t " << t;
    }
    // Already at rest on the target: settled at once.
    EXPECT_EQ((Spring{0.5, 0.3}.settlingDuration(5, 5, 0, 0.5)), 0);
}

TEST(Ease, CurvesStartAndEndOnTheirEndsAndBendTheirOwnWay) {
    for (Ease e : {Ease::linear, Ease::easeIn, Ease::easeOut, Ease::easeInOut}) {
        EXPECT_DOUBLE_EQ(easeProgress(e, 0), 0);
        EXPECT_NEAR(easeProgress(e, 1), 1, 1e-9);
    }
    EXPECT_LT(easeProgress(Ease::easeIn, 0.5), 0.4);
    EXPECT_GT(easeProgress(Ease::easeOut, 0.5), 0.6);
    EXPECT_NEAR(easeProgress(Ease::easeInOut, 0.5), 0.5, 1e-6);
    EXPECT_NEAR(easeProgress(Ease::easeInOut, 0.25) + easeProgress(Ease::easeInOut, 0.75), 1, 1e-6);
}

TEST(AnimatedValue, RedirectKeepsTheSpringsVelocityAndEaseRestartsFromTheCurrentValue) {
    const Animation spring = Animation::springResponse(0.5, 0.7);
    AnimatedValue value(0);
    value.animate(100, spring, 10.0);
    const double midValue = value.value(10.1);
    const double midVelocity = value.velocity(10.1);
    EXPECT_NEAR(midValue, 42.33, 0.01);
    value.animate(-50, spring, 10.1);
    EXPECT_NEAR(value.value(10.1), midValue, 1e-9);
    EXPECT_NEAR(value.velocity(10.1), midVelocity, 1e-9);
    EXPECT_FALSE(value.isSettled(10.2));

    AnimatedValue faded(1);
    faded.animate(0, Animation::easeOut(0.12).delayed(0.05), 0);
    EXPECT_DOUBLE_EQ(faded.value(0.05), 1);  // still waiting out the delay
    EXPECT_GT(faded.value(0.08), 0);
    EXPECT_FALSE(faded.isSettled(0.16));
    EXPECT_TRUE(faded.isSettled(0.17));
    EXPECT_DOUBLE_EQ(faded.value(0.17), 0);

    AnimatedValue jump(3);
    jump.animate(7, Animation::none(), 0);
    EXPECT_DOUBLE_EQ(jump.value(0), 7);
    EXPECT_TRUE(jump.isSettled(0));
}

TEST(FrameTimer, FiresEveryFrameAndLeavesNoTimerOnceStopped) {
    ManualMainLoop loop;
    ScopedMainLoop scoped(loop);
    int ticks = 0;
    FrameTimer timer;
    timer.start([&] {
        if (++ticks == 12) timer.stop();
    });
    EXPECT_EQ(loop.pendingTimers(), 1u);
    loop.advance(0.05);
    EXPECT_EQ(ticks, 6);
    loop.advance(1.0);
    EXPECT_EQ(ticks, 12);
    EXPECT_FALSE(timer.isRunning());
    EXPECT_EQ(loop.pendingTimers(), 0u);

    // A timer destroyed by its owner ends with it.
    {
        FrameTimer scopedTimer;
        scopedTimer.start([] {});
        EXPECT_EQ(loop.pendingTimers(), 1u);
    }
    EXPECT_EQ(loop.pendingTimers(), 0u);
}

}  // namespace
}  // namespace sivo
