#pragma once

#include <vector>

#include "platform/base/Color.h"
#include "platform/base/Geometry.h"
#include "platform/graphics/TextLayout.h"
#include "shell/chrome/SivoTheme.h"

namespace sivo::voice {

// The voice display's measures and colours (all colours sRGB, opaque), on the
// program's palette (its panel margin). Built fresh wherever it is needed.
struct VoiceHUDTheme : SivoTheme {
    // Minimum width and fixed height of the capsule; it grows up to maxWidth.
    Size hudSize{100, 38};
    double maxWidth = 520;
    int hudGlassVariant = 11;
    Font hudFont = [] {
        Font f = Font::system(12, FontWeight::medium);
        f.monospacedDigits = true;
        return f;
    }();
    double symbolSize = 13;
    double rowSpacing = 6;
    double rowPadding = 14;
    double overshootSlack = 16;
    // The band's palettes; none may be empty.
    std::vector<Color> auroraColors{Color::srgb(0.58, 0.20, 0.95), Color::srgb(0.07, 0.30, 1.00),
                                    Color::srgb(0.12, 0.60, 0.98), Color::srgb(0.18, 0.86, 0.62)};
    std::vector<Color> polishColors{Color::srgb(0.93, 0.72, 0.35), Color::srgb(0.96, 0.84, 0.55),
                                    Color::srgb(0.99, 0.92, 0.68), Color::srgb(0.82, 0.84, 0.48)};
    std::vector<Color> translateColors{Color::srgb(0.05, 0.70, 0.45), Color::srgb(0.10, 0.85, 0.55),
                                       Color::srgb(0.40, 0.92, 0.60), Color::srgb(0.70, 0.95, 0.65)};
    std::vector<Color> failureColors{Color::srgb(0.62, 0.10, 0.18), Color::srgb(0.92, 0.30, 0.26),
                                     Color::srgb(0.98, 0.52, 0.24), Color::srgb(0.93, 0.69, 0.42)};
};

}  // namespace sivo::voice
