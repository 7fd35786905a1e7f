#pragma once

#include <optional>

#include "platform/base/Color.h"
#include "platform/base/Geometry.h"
#include "platform/graphics/TextLayout.h"

namespace sivo {

// The program's palette and the measures its panels share: the glass of the
// candidate window and the chips, the floating panels' capsule and colour lists.
// A component's own measures live in its theme, which builds on this one
// (CandidateTheme for the candidate window). Built fresh wherever it is needed;
// every construction makes its own fonts and colours.
struct SivoTheme {
    double panelMargin = 2;
    int glassVariant = 6;
    // Black at alpha 0.3 under the dark appearance, white at alpha 0.3 under the light.
    std::optional<Color> glassTint = Color::dynamic({1, 1, 1, 0.3}, {0, 0, 0, 0.3});
    Font chipFont = Font::system(13, FontWeight::medium);
    double chipBallDiameter = 26;
    // Failure texts and symbols.
    Color failureAccent = Color::srgb(0.98, 0.45, 0.35);
};

}  // namespace sivo
