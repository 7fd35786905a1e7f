#include "platform/graphics/Animation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sivo {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

struct Motion {
    double omega0;  // natural frequency
    double zeta;    // damping ratio
};

Motion motion(const Spring& s) {
    const double d = std::max(s.duration, 1e-6);
    return {kTwoPi / d, 1 - s.bounce};
}

// Displacement from the target and its velocity.
void displacement(const Spring& s, double x0, double v0, double t, double& x, double& v) {
    const auto [w0, zeta] = motion(s);
    if (zeta < 1) {
        const double alpha = zeta * w0;
        const double wd = w0 * std::sqrt(1 - zeta * zeta);
        const double b = (v0 + alpha * x0) / wd;
        const double e = std::exp(-alpha * t);
        const double c = std::cos(wd * t), sn = std::sin(wd * t);
        x = e * (x0 * c + b * sn);
        v = e * (v0 * c - (alpha * b + wd * x0) * sn);
    } else if (zeta == 1) {
        const double c = v0 + w0 * x0;
        const double e = std::exp(-w0 * t);
        x = (x0 + c * t) * e;
        v = (c - w0 * (x0 + c * t)) * e;
    } else {
        const double root = std::sqrt(zeta * zeta - 1);
        const double r1 = -w0 * (zeta - root), r2 = -w0 * (zeta + root);
        const double c2 = (v0 - r1 * x0) / (r2 - r1), c1 = x0 - c2;
        x = c1 * std::exp(r1 * t) + c2 * std::exp(r2 * t);
        v = c1 * r1 * std::exp(r1 * t) + c2 * r2 * std::exp(r2 * t);
    }
}

double bezier(double p1, double p2, double s) {
    const double u = 1 - s;
    return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
}

}  // namespace

double Spring::stiffness() const {
    const double w = kTwoPi / duration;
    return w * w;
}

double Spring::damping() const { return 4 * std::numbers::pi * (1 - bounce) / duration; }

double Spring::value(double from, double target, double v0, double t) const {
    double x, v;
    displacement(*this, from - target, v0, t, x, v);
    return target + x;
}

double Spring::velocity(double from, double target, double v0, double t) const {
    double x, v;
    displacement(*this, from - target, v0, t, x, v);
    return v;
}

double Spring::settlingDuration(double from, double target, double v0, double epsilon) const {
    const double x0 = from - target;
    if (std::abs(x0) <= epsilon && std::abs(v0) <= epsilon) return 0;
    const auto [w0, zeta] = motion(*this);
    if (zeta <= 0) return 60;  // an undamped spring never comes to rest
    if (zeta < 1) {
        // The motion stays inside the envelope amplitude × e^(−ζ ω0 t).
        const double alpha = zeta * w0;
        const double wd = w0 * std::sqrt(1 - zeta * zeta);
        const double amplitude = std::hypot(x0, (v0 + alpha * x0) / wd);
        if (amplitude <= epsilon) return 0;
        return std::log(amplitude / epsilon) / alpha;
    }
    // Critically and over-damped: step along a bound that falls monotonically once
    // past its peak.
    // Copies: structured bindings cannot be captured by clang before 16.
    auto bound = [&, w0 = w0, zeta = zeta](double t) {
        if (zeta == 1) return (std::abs(x0) + std::abs(v0 + w0 * x0) * t) * std::exp(-w0 * t);
        const double root = std::sqrt(zeta * zeta - 1);
        const double r1 = -w0 * (zeta - root), r2 = -w0 * (zeta + root);
        const double c2 = (v0 - r1 * x0) / (r2 - r1), c1 = x0 - c2;
        return std::abs(c1) * std::exp(r1 * t) + std::abs(c2) * std::exp(r2 * t);
    };
    double peak = 0;
    if (zeta == 1 && std::abs(v0 + w0 * x0) > 0) peak = std::max(0.0, 1 / w0 - std::abs(x0) / std::abs(v0 + w0 * x0));
    for (double t = peak; t < 60; t += 1.0 / 480) {
        if (bound(t) <= epsilon) return t;
    }
    return 60;
}

double easeProgress(Ease ease, double fraction) {
    const double f = std::clamp(fraction, 0.0, 1.0);
    if (f == 0 || f == 1) return f;
    double x1 = 0, y1 = 0, x2 = 1, y2 = 1;
    switch (ease) {
        case Ease::linear: return f;
        case Ease::easeIn: x1 = 0.42, y1 = 0, x2 = 1, y2 = 1; break;
        case Ease::easeOut: x1 = 0, y1 = 0, x2 = 0.58, y2 = 1; break;
        case Ease::easeInOut: x1 = 0.42, y1 = 0, x2 = 0.58, y2 = 1; break;
    }
    // Find the curve parameter whose x is the time fraction (x is monotonic).
    double lo = 0, hi = 1, s = f;
    for (int i = 0; i < 60; ++i) {
        s = (lo + hi) / 2;
        if (bezier(x1, x2, s) < f)
            lo = s;
        else
            hi = s;
    }
    return bezier(y1, y2, (lo + hi) / 2);
}

void AnimatedValue::setImmediately(double value) {
    from_ = target_ = value;
    v0_ = 0;
    settleAt_ = 0;
    animation_ = Animation::none();
}

void AnimatedValue::animate(double target, const Animation& animation, double now) {
    if (animation.kind == Animation::Kind::none) {
        setImmediately(target);
        return;
    }
    const double current = value(now);
    const double v = velocity(now);
    from_ = current;
    target_ = target;
    start_ = now;
    animation_ = animation;
    if (animation.kind == Animation::Kind::spring) {
        v0_ = v;
        settleAt_ = animation.spring.settlingDuration(from_, target_, v0_, kEpsilon);
    } else {
        v0_ = 0;
        settleAt_ = animation.duration;
    }
}

double AnimatedValue::value(double now) const {
    const double t = now - start_ - animation_.delay;
    switch (animation_.kind) {
        case Animation::Kind::none: return target_;
        case Animation::Kind::ease:
            if (t <= 0) return from_;
            if (t >= animation_.duration) return target_;
            return from_ + (target_ - from_) * easeProgress(animation_.ease, t / animation_.duration);
        case Animation::Kind::spring:
            if (t <= 0) return from_;
            if (t >= settleAt_) return target_;
            return animation_.spring.value(from_, target_, v0_, t);
    }
    return target_;
}

double AnimatedValue::velocity(double now) const {
    const double t = now - start_ - animation_.delay;
    switch (animation_.kind) {
        case Animation::Kind::none: return 0;
        case Animation::Kind::ease: {
            if (t <= 0 || t >= animation_.duration) return 0;
            const double h = 1e-4;
            return (value(now + h) - value(now - h)) / (2 * h);
        }
        case Animation::Kind::spring:
            if (t <= 0) return v0_;
            if (t >= settleAt_) return 0;
            return animation_.spring.velocity(from_, target_, v0_, t);
    }
    return 0;
}

bool AnimatedValue::isSettled(double now) const {
    if (animation_.kind == Animation::Kind::none) return true;
    return now - start_ - animation_.delay >= settleAt_;
}

double secondsSinceReferenceDate() {
    // The loop's clock has no calendar (boot time under GLib, zero in tests); its zero
    // is read as 2025-01-01 00:00 UTC, 8766 days after the reference date.
    constexpr double kLoopZeroSinceReferenceDate = 8766.0 * 86400.0;
    return MainLoop::main().now() + kLoopZeroSinceReferenceDate;
}

}  // namespace sivo
