#pragma once

#include "platform/base/Color.h"
#include "platform/graphics/BlendMode.h"

namespace sivo {

// sRGB from 0-255 components, and a grey level; both opaque.
constexpr Rgba rgb255(double r, double g, double b) { return {r / 255, g / 255, b / 255, 1}; }
constexpr Rgba greyLevel(double level) { return {level, level, level, 1}; }

// The drawn keyboard's fixed design values. Lengths named "…Base" (and most other
// lengths) are multiplied by `keyboardScale` where they are used; colours are sRGB.
struct StageConstants {
    // Layout.
    static constexpr double keyboardScale = 1.33;
    static constexpr double keyUnitBase = 33;
    static constexpr double keyboardShiftX = -68;
    static constexpr double cornerKeyboardRightMargin = 87;
    static constexpr double cornerBoardLift = -46;
    static constexpr double originXRatio = 0.5;
    static constexpr double panelLeading = 10;

    // Corner pages.
    static constexpr double cornerPagerTrailing = 16;
    static constexpr double cornerPagerTop = 11;
    static constexpr double cornerTitleTrailing = 0;
    static constexpr double cornerTitleLift = 30;
    static constexpr double cornerKnobHintGap = 18;
    static constexpr double meetingHintStarSizeBase = 7;
    static constexpr double cornerCaptionTopGapBase = 5;
    static constexpr double cornerCaptionWidth = 460;
    static constexpr double cornerCaptionRightGapBase = 17;

    // Captions.
    static constexpr double captionWidthBase = 136;
    static constexpr double captionRightGapBase = 16;
    static constexpr double fuzzyCaptionWidthBase = 145;
    static constexpr double fuzzyBlockHeightBase = 112;
    static constexpr double fuzzyChipRowGap = 3.5;
    static constexpr double fuzzyChipGap = 3.5;
    static constexpr double fuzzyChipFontSize = 9;
    static constexpr double fuzzyChipHPad = 5;
    static constexpr double fuzzyChipVPad = 1.5;
    static constexpr double fuzzyChipOffFill = 0.1;
    static constexpr double captionTopGapBase = 0;
    static constexpr double captionSectionGap = 8;
    static constexpr double pillHPad = 6;
    static constexpr double pillVPad = 1.5;

    // Title and pager dots.
    static constexpr double titleSizeBase = 60;
    static constexpr double titleCover = 0;
    static constexpr double titleLeftMargin = 11;
    static constexpr double titleOpacity = 0.9;
    static constexpr double titleLatinOpacity = 0.32;
    static constexpr double titleLatinSizeRatio = 1.08;
    static constexpr double titleLatinGap = 0;
    static constexpr double titlePagerGap = 6.5;
    static constexpr double pagerDot = 5;
    static constexpr double pagerDotGap = 5;
    static constexpr double pagerInactiveOpacity = 0.22;
    static constexpr double pagerTopMargin = 15;

    // Glow bar and ticks.
    static constexpr double glowBarWidthBase = 21;
    static constexpr double glowBarMinHeightBase = 40;
    static constexpr double glowBarPerStepBase = 12;
    static constexpr double glowBarRightGapBase = 6;
    static constexpr double glowBarBottomLiftBase = 12;
    static constexpr Rgba glowBarColor = rgb255(18, 76, 254);
    static constexpr double glowBarBlurRadiusBase = 2.5;
    static constexpr double glowBarDragStepBase = 13;
    static constexpr double glowBarHoverExtraLeftBase = 24;
    static constexpr double tickGapBase = -6;
    static constexpr double tickLengthBase = 6;
    static constexpr double tickLengthActiveBase = 10;
    static constexpr double tickThicknessBase = 1;
    static constexpr double tickOpacity = 0.18;
    static constexpr double tickActiveOpacity = 0.65;

    // Knob.
    static constexpr double knobDiameter = 16;
    static constexpr double knobLeading = 2;
    static constexpr double gripLenRatio = 1.1;
    static constexpr double gripThickRatio = 0.2;
    static constexpr double gripEdgeThickRatio = 0.07;
    static constexpr double gripEdgeOffsetRatio = 0.21;
    static constexpr double gripEdgeBlurBase = 0.8;
    static constexpr Rgba knobColor = greyLevel(0.23);
    static constexpr Rgba gripColor = greyLevel(0.296);
    static constexpr double gripHiOpacity = 0.31;
    static constexpr double gripLoOpacity = 0.6;
    static constexpr double knobRimLight = 1;
    static constexpr double knobRimDark = 0.8;
    static constexpr double knobRimBlurBase = 0.4;
    static constexpr double knobRimShift = 0.06;
    static constexpr double gripRimLight = 0.96;
    static constexpr double gripRimDark = 0.72;
    static constexpr double gripRimBlurBase = 0.2;

    // Display strip.
    static constexpr double screenBrightness = 0.09;
    static constexpr double tabDotBase = 0.78;
    static constexpr double tabSpacing = 0;
    static constexpr double screenHPad = 2;
    static constexpr double tabHPad = 4;
    static constexpr double sweepBand = 0.4;
    static constexpr double sweepPixel = 1;
    static constexpr Rgba ledGreen = {0.52, 1, 0.8, 1};
    static constexpr double decorationTabGap = 4;
    static constexpr double screenSheenTop = 0.08;
    static constexpr double screenRimTop = 0.27;
    static constexpr double screenRimWidth = 0.75;
    static constexpr double screenRimRadius = 100;
    static constexpr double screenGlareBase = 0.1;
    static constexpr double screenGlarePeak = 0.26;
    static constexpr double screenGlareAngle = -24;
    static constexpr double screenGlareTravel = 1;
    static constexpr double screenGlareWidthRatio = 0.18;
    static constexpr double screenGlareBlurBase = 6;
    static constexpr double screenInset = 3;

    // Board and keys.
    static constexpr double boardAmbientOpacity = 0.18;
    static constexpr double boardContactOpacity = 0.12;
    static constexpr double boardInnerLightOpacity = 0.9;
    static constexpr double boardInnerDarkOpacity = 0.62;
    static constexpr double containerOpacity = 1;
    static constexpr double plateauLightTop = 0.87;
    static constexpr double plateauLightBottom = 0.93;
    static constexpr double plateauDarkTop = 0.28;
    static constexpr double plateauDarkBottom = 0.34;
    static constexpr double plateauShadowBlurBase = 1.5;
    static constexpr double plateauHiShadowOpacity = 1;
    static constexpr double plateauLoShadowOpacity = 0.25;
    static constexpr BlendMode plateauHiBlend = BlendMode::overlay;
    static constexpr BlendMode plateauLoBlend = BlendMode::multiply;
    static constexpr BlendMode innerHiBlend = BlendMode::overlay;
    static constexpr BlendMode innerLoBlend = BlendMode::multiply;
    static constexpr BlendMode dropBlend = BlendMode::normal;
    static constexpr double keyShadowOpacity = 0.16;
    static constexpr double keyShadowRadiusBase = 5;
    static constexpr double labelOpacity = 0.65;
    static constexpr double interactiveLabelOpacity = 1;
    static constexpr double keyInnerBlurBase = 0.5;
    static constexpr double keyInnerLightOpacity = 0.8;
    static constexpr double keyInnerDarkOpacity = 1;
    static constexpr double selShadowOpacity = 0.32;
    static constexpr double candidateTintOpacity = 0.5;
    static constexpr double candidateTintHoverBoost = 0.2;
    static constexpr Rgba candidateTintColor = rgb255(18, 76, 254);
    static constexpr BlendMode candidateTintBlend = BlendMode::screen;
    static constexpr Rgba meetingCharacterTintColor = rgb255(27, 184, 104);
    static constexpr double meetingCharacterSelectedOpacity = 0.82;
    static constexpr double meetingCharacterCandidateOpacity = 0.44;
    static constexpr double meetingCharacterHoverBoost = 0.22;
    static constexpr double lightFloor = 0.6;
    static constexpr double lightPeak = 1.2;
    static constexpr double lightRange = 66;
    static constexpr double plateauHoverLift = 0.1;

    // Pills and lit fuzzy-pinyin chips.
    static constexpr Rgba brandBlue = rgb255(18, 76, 254);

    // Bound keys.
    static constexpr Rgba selSkirtTop = rgb255(10, 46, 158);
    static constexpr Rgba selSkirtBottom = rgb255(7, 34, 116);
    static constexpr Rgba selPlateauTop = rgb255(79, 125, 255);
    static constexpr Rgba selPlateauBottom = rgb255(18, 76, 254);

    // The board's greys per appearance.
    struct Chrome {
        Rgba board;
        Rgba skirtTop;
        Rgba skirtBottom;
    };
    static constexpr Chrome chromeLight = {greyLevel(0.70), greyLevel(0.88), greyLevel(0.835)};
    static constexpr Chrome chromeDark = {greyLevel(0.12), greyLevel(0.235), greyLevel(0.19)};
    static constexpr const Chrome& chrome(Appearance appearance) {
        return appearance == Appearance::dark ? chromeDark : chromeLight;
    }
};

}  // namespace sivo
