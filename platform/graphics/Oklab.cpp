#include "platform/graphics/Oklab.h"

#include <algorithm>
#include <cmath>

namespace sivo {

namespace {

double toLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double toGamma(double c) { return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055; }

}  // namespace

Oklab Oklab::fromRgba(const Rgba& color) {
    const double r = toLinear(color.r), g = toLinear(color.g), b = toLinear(color.b);
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

Rgba Oklab::toRgba(double alpha) const {
    const double l = std::pow(L + 0.3963377774 * a + 0.2158037573 * b, 3);
    const double m = std::pow(L - 0.1055613458 * a - 0.0638541728 * b, 3);
    const double s = std::pow(L - 0.0894841775 * a - 1.2914855480 * b, 3);
    const double r = 4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s;
    const double g = -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s;
    const double bl = -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s;
    auto channel = [](double v) { return std::clamp(toGamma(std::clamp(v, 0.0, 1.0)), 0.0, 1.0); };
    return {channel(r), channel(g), channel(bl), alpha};
}

Rgba mixPerceptual(const Rgba& from, const Rgba& to, double fraction) {
    const double t = std::clamp(fraction, 0.0, 1.0);
    const Oklab a = Oklab::fromRgba(from), b = Oklab::fromRgba(to);
    const Oklab mixed{a.L + (b.L - a.L) * t, a.a + (b.a - a.a) * t, a.b + (b.b - a.b) * t};
    return mixed.toRgba(from.a + (to.a - from.a) * t);
}

Color mixPerceptual(const Color& from, const Color& to, double fraction) {
    const Rgba light = mixPerceptual(from.resolve(Appearance::light), to.resolve(Appearance::light), fraction);
    const Rgba dark = mixPerceptual(from.resolve(Appearance::dark), to.resolve(Appearance::dark), fraction);
    return Color::dynamic(light, dark);
}

}  // namespace sivo
