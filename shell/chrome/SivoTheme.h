#pragma once

#include <array>
#include <optional>

#include "platform/base/Color.h"
#include "platform/base/Geometry.h"
#include "platform/graphics/TextLayout.h"

namespace sivo {

// The visual constants of the program's panels. Built fresh wherever it is needed;
// every construction makes its own fonts and colours.
struct SivoTheme {
    double candidateFontSize = 17;
    Font labelFont = Font::system(11, FontWeight::medium);
    double commentFontSize = 11;
    double itemSpacing = 2;
    double itemPaddingH = 11;
    double itemPaddingV = 3;
    double panelPadding = 4;
    double panelMargin = 2;
    double scrollCorner = 18;
    double scrollLabelWidth = 11;
    double scrollLabelGap = 5;
    double highlightOpacity = 0.35;
    int glassVariant = 6;
    // Black at alpha 0.3 under the dark appearance, white at alpha 0.3 under the light.
    std::optional<Color> glassTint = Color::dynamic({1, 1, 1, 0.3}, {0, 0, 0, 0.3});
    int hudGlassVariant = 11;
    Font hudFont = Font{{"sans-serif"}, 12, FontWeight::medium, true};
    Size hudSize{100, 38};
    std::array<Color, 4> auroraColors{Color::srgb(0.58, 0.20, 0.95), Color::srgb(0.07, 0.30, 1.00),
                                      Color::srgb(0.12, 0.60, 0.98), Color::srgb(0.18, 0.86, 0.62)};
    std::array<Color, 4> polishColors{Color::srgb(0.93, 0.72, 0.35), Color::srgb(0.96, 0.84, 0.55),
                                      Color::srgb(0.99, 0.92, 0.68), Color::srgb(0.82, 0.84, 0.48)};
    std::array<Color, 4> translateColors{Color::srgb(0.05, 0.70, 0.45), Color::srgb(0.10, 0.85, 0.55),
                                         Color::srgb(0.40, 0.92, 0.60), Color::srgb(0.70, 0.95, 0.65)};
    std::array<Color, 4> failureColors{Color::srgb(0.62, 0.10, 0.18), Color::srgb(0.92, 0.30, 0.26),
                                       Color::srgb(0.98, 0.52, 0.24), Color::srgb(0.93, 0.69, 0.42)};
    Color failureAccent = Color::srgb(0.98, 0.45, 0.35);
    Font chipFont = Font::system(13, FontWeight::medium);
    double chipBallDiameter = 26;
};

}  // namespace sivo
