#pragma once

#include "platform/base/Color.h"
#include "platform/base/Geometry.h"
#include "platform/graphics/Animation.h"
#include "platform/graphics/TextLayout.h"
#include "shell/chrome/SivoTheme.h"

namespace sivo {

// The settings window's measures: the window, the hero screen and its glow and
// grain, the navigation buttons, the section scaffold and the history rows.
struct SettingsTheme : SivoTheme {
    // Window.
    double windowWidth = 620;
    double minimumHeight = 440;
    double defaultHeight = 500;
    double topBarHeight = 52;

    // Hero screen and section screen.
    double heroIconOffsetY = -30;
    double heroNavOffsetY = 160;
    double markSize = 112;
    double markSectionY = -40;
    double compactNavY = 26;
    double compactNavScale = 0.58;
    Animation sectionSpring = Animation::springResponse(0.4, 1.0);

    // Background.
    Color gradientTop = Color::dynamic({0.99, 0.99, 1.0, 1}, {0.11, 0.12, 0.15, 1});
    Color gradientBottom = Color::dynamic({0.96, 0.97, 0.99, 1}, {0.05, 0.06, 0.08, 1});
    double glowDiameter = 780;
    double glowBlur = 70;
    double glowHeroBelow = 260;
    double glowTopCenterY = -352;
    Color glow = Color::dynamic({0.29, 0.44, 1.0, 0.42}, {0.22, 0.40, 0.98, 0.55});
    double grainOpacity = 0.07;
    int grainTileSide = 512;

    // Navigation cluster and corner buttons.
    double navSpacing = 14;
    double navMinWidth = 150;
    EdgeInsets navPadding{13, 18, 13, 18};
    double navIconSize = 15;
    double navIconFrame = 18;
    double navTitleSize = 14;
    double navRowSpacing = 9;
    double navSelectedFill = 0.4;
    double navBorderHovered = 0.16;
    double navBorder = 0.09;
    double cornerIconSize = 13;
    double cornerFrame = 30;
    double cornerRadius = 8;
    double cornerSpacing = 4;
    double cornerTrailingMargin = 10;
    Color quaternaryFill = Color::dynamic({0, 0, 0, 0.05}, {1, 1, 1, 0.1});

    // Section scaffold.
    Font captionFont = Font::system(10);
    Font calloutFont = Font::system(12, FontWeight::medium);
    double subtitleTop = 18;
    double contentSpacing = 18;
    double contentPaddingV = 14;
    double pageMarginH = 34;
    double pageMarginBottom = 16;

    // History rows.
    int historyLimit = 500;
    double historyTimeWidth = 108;
    double historyRowSpacing = 10;
    double historyRowPadding = 5;
    double historyTextSize = 12;
    double historyCopyIconSize = 11;
    Color separator = Color::dynamic({0, 0, 0, 0.1}, {1, 1, 1, 0.12});
};

}  // namespace sivo
