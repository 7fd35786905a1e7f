#pragma once

#include <string>
#include <vector>

#include "platform/base/Color.h"
#include "platform/base/Geometry.h"
#include "platform/graphics/Canvas.h"
#include "platform/ui/ViewKit.h"
#include "shell/chrome/BloomChoreographer.h"
#include "shell/voice/VoiceHUDModel.h"
#include "shell/voice/VoiceHUDTheme.h"

namespace sivo::voice {

// The voice capsule's drawing: a glass capsule blooming out of a ball, inside it an
// "aurora" (a soft luminous band whose crest follows the speaker's level, drifting
// colours, a shimmer while recognising, a warm or green flare with a light running
// round the rim while the language model works, a red fade on failure) under a row
// of symbol and label. Every frame is a function of the time, the model and the
// bloom; nothing is kept between frames.
struct VoiceHUDView {
    const VoiceHUDModel* model = nullptr;
    const BloomChoreographer* bloom = nullptr;
    VoiceHUDTheme theme;

    // The view tree; the aurora draws at the time of each drawing.
    ui::ViewPtr body() const;

    bool failureShown() const;
    // Polishing or translating without a failure.
    bool flaring() const;
    std::string symbolName() const;
    std::string label(double t) const;
    // The row of symbol and label at time t.
    ui::ViewPtr status(double t) const;

    // The aurora's drivers: overall brightness (above 1 only in a flare) and the
    // crest's height (0…1).
    double intensity(double t) const;
    double amplitude(double t) const;
    // The band's colours at time t: the base palette, cross-faded toward the flare's
    // and then the failure's.
    std::vector<Color> palette(double t) const;
    // How far the band's colours have slid sideways (in band widths).
    double drift(double t) const;
    // The crest line's points for a canvas of `size` at crest height `a`.
    static std::vector<Point> crest(Size size, double t, double a);

    // Draws the aurora into a canvas of `size` (nothing while it has no area).
    void aurora(Canvas& canvas, Size size, double t) const;
};

}  // namespace sivo::voice
