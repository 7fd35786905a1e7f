#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/base/MainLoop.h"
#include "platform/base/RepeatingTimer.h"

namespace sivo {

// A damped spring of mass 1 given by its duration d (the period of the undamped
// oscillation) and bounce b: stiffness (2π / d)², damping 4π (1 − b) / d. Evaluated in
// closed form, so a value and its velocity at any time are exact and reproducible.
struct Spring {
    double duration = 0.5;
    double bounce = 0;

    static Spring fromResponse(double response, double dampingFraction) {
        return Spring{response, 1 - dampingFraction};
    }
    double stiffness() const;
    double damping() const;

    // Position and velocity t seconds after a start at `from` with velocity `v0`,
    // moving toward `target`.
    double value(double from, double target, double v0, double t) const;
    double velocity(double from, double target, double v0, double t) const;
    // A time after which the value stays within `epsilon` of the target (an upper
    // bound from the motion's envelope; 0 when it already rests there).
    double settlingDuration(double from, double target, double v0, double epsilon) const;
};

// Timing curves of the ease animations (cubic Béziers through (0,0) and (1,1)).
enum class Ease { linear, easeIn, easeOut, easeInOut };
// Progress 0…1 for a time fraction 0…1.
double easeProgress(Ease ease, double fraction);

// An animation as views ask for it: none (immediate), an ease curve with a duration
// and a delay, or a spring given by response and damping fraction.
struct Animation {
    enum class Kind { none, ease, spring };
    Kind kind = Kind::none;
    Ease ease = Ease::linear;
    double duration = 0;
    double delay = 0;
    Spring spring{};

    static Animation none() { return {}; }
    static Animation easeIn(double seconds) { return {Kind::ease, Ease::easeIn, seconds, 0, {}}; }
    static Animation easeOut(double seconds) { return {Kind::ease, Ease::easeOut, seconds, 0, {}}; }
    static Animation easeInOut(double seconds) { return {Kind::ease, Ease::easeInOut, seconds, 0, {}}; }
    static Animation linear(double seconds) { return {Kind::ease, Ease::linear, seconds, 0, {}}; }
    static Animation springResponse(double response, double dampingFraction, double blendDuration = 0) {
        (void)blendDuration;  // retargets always blend through the spring's own velocity
        return {Kind::spring, Ease::linear, 0, 0, Spring::fromResponse(response, dampingFraction)};
    }
    Animation delayed(double seconds) const {
        Animation a = *this;
        a.delay = seconds;
        return a;
    }
};

// One animated number: where it started, where it goes and how. A new target
// restarts from the current value; a spring keeps the current velocity.
class AnimatedValue {
public:
    explicit AnimatedValue(double value = 0) : from_(value), target_(value) {}

    void setImmediately(double value);
    void animate(double target, const Animation& animation, double now);

    double value(double now) const;
    double velocity(double now) const;
    double target() const { return target_; }
    bool isSettled(double now) const;

    // Tolerance within which a spring counts as settled.
    static constexpr double kEpsilon = 0.005;

private:
    double from_ = 0;
    double target_ = 0;
    double v0_ = 0;
    double start_ = 0;
    double settleAt_ = 0;
    Animation animation_{};
};

// Seconds since 2001-01-01 00:00 UTC as drawings that run on wall time (endless
// scrollers, level meters) read it: the main loop's clock plus a fixed offset, so
// they advance exactly with the loop, and a test loop gives exact frames.
double secondsSinceReferenceDate();

// A repeating 1/120 s timer on MainLoop::main() for one animation: it exists only
// between start() and stop(), so a settled animation leaves no timer behind.
class FrameTimer {
public:
    static constexpr double kInterval = 1.0 / 120.0;

    // Starts firing `tick` every interval; a running timer only takes the new tick.
    void start(std::function<void()> tick) { timer_.start(std::move(tick)); }
    void stop() { timer_.stop(); }
    bool isRunning() const { return timer_.isRunning(); }

private:
    RepeatingTimer timer_{kInterval};
};

}  // namespace sivo
