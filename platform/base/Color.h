#pragma once

#include <algorithm>

// Colours that follow the light or dark appearance. A static colour has the same
// value under both; a dynamic one (the label colours, the glass tints) resolves at
// drawing time against the appearance the window server is pinned to.
namespace sivo {

enum class Appearance { light, dark };

// sRGB components and opacity, 0 to 1.
struct Rgba {
    double r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};

// `top` laid over `under` (source over, as a pixel of `under` painted with `top`).
inline Rgba over(const Rgba& top, const Rgba& under) {
    const double a = top.a + under.a * (1 - top.a);
    if (a <= 0) return Rgba{};
    auto mix = [&](double t, double u) { return (t * top.a + u * under.a * (1 - top.a)) / a; };
    return Rgba{mix(top.r, under.r), mix(top.g, under.g), mix(top.b, under.b), a};
}

class Color {
public:
    Color() = default;  // clear
    static Color srgb(double r, double g, double b, double a = 1) { return Color(Rgba{r, g, b, a}); }
    static Color white(double level, double a = 1) { return Color(Rgba{level, level, level, a}); }
    static Color black(double a = 1) { return Color(Rgba{0, 0, 0, a}); }
    static Color clear() { return Color(); }
    static Color dynamic(Rgba light, Rgba dark) { return Color(light, dark); }

    // The platform's hierarchical foreground styles and its accent colour.
    static Color primary() { return dynamic({0, 0, 0, 0.85}, {1, 1, 1, 0.85}); }
    static Color secondary() { return dynamic({0, 0, 0, 0.5}, {1, 1, 1, 0.55}); }
    static Color tertiary() { return dynamic({0, 0, 0, 0.26}, {1, 1, 1, 0.25}); }
    // The primary colour itself, fully opaque (labels at some opacity start from it).
    static Color label() { return dynamic({0, 0, 0, 1}, {1, 1, 1, 1}); }
    static Color accent() { return dynamic({0, 122 / 255.0, 1, 1}, {10 / 255.0, 132 / 255.0, 1, 1}); }

    Rgba resolve(Appearance appearance) const { return appearance == Appearance::dark ? dark_ : light_; }
    bool isDynamic() const { return !(light_ == dark_); }

    // The colour with its opacity multiplied by `factor`.
    Color opacity(double factor) const {
        Color c = *this;
        c.light_.a = std::clamp(c.light_.a * factor, 0.0, 1.0);
        c.dark_.a = std::clamp(c.dark_.a * factor, 0.0, 1.0);
        return c;
    }

    bool operator==(const Color&) const = default;

private:
    explicit Color(Rgba both) : light_(both), dark_(both) {}
    Color(Rgba light, Rgba dark) : light_(light), dark_(dark) {}
    Rgba light_{};
    Rgba dark_{};
};

}  // namespace sivo
