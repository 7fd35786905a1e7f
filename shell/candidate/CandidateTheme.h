#pragma once

#include "platform/base/Color.h"
#include "platform/graphics/TextLayout.h"
#include "shell/chrome/SivoTheme.h"

namespace sivo {

// The candidate window's measures and fonts, on the program's palette. Built fresh
// wherever it is needed.
struct CandidateTheme : SivoTheme {
    double candidateFontSize = 17;
    Font labelFont = Font::system(11, FontWeight::medium);
    double commentFontSize = 11;
    double itemSpacing = 2;
    double itemPaddingH = 11;
    double itemPaddingV = 3;
    double panelPadding = 4;
    double scrollCorner = 18;
    double scrollLabelWidth = 11;
    double scrollLabelGap = 5;
    double highlightOpacity = 0.35;

    // Width of one candidate grid cell's text area: two Han characters at the
    // candidate size, rounded up to a whole point; measured anew at every use.
    double scrollCellUnit() const;
};

}  // namespace sivo
