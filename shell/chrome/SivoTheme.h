#pragma once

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
    Font chipFont = Font::system(13, FontWeight::medium);
    double chipBallDiameter = 26;
};

}  // namespace sivo
