#pragma once

#include "platform/base/Color.h"

namespace sivo {

// A perceptual colour space: lightness L and the two opponent axes a and b, in
// which halfway between two colours looks halfway to the eye.
struct Oklab {
    double L = 0, a = 0, b = 0;

    static Oklab fromRgba(const Rgba& color);
    // Back to sRGB, clamped into the gamut, at `alpha`.
    Rgba toRgba(double alpha) const;
};

// `from` moved toward `to` by `fraction` (0…1) in the perceptual space; opacity
// moves linearly. A dynamic colour mixes each appearance on its own.
Rgba mixPerceptual(const Rgba& from, const Rgba& to, double fraction);
Color mixPerceptual(const Color& from, const Color& to, double fraction);

}  // namespace sivo
