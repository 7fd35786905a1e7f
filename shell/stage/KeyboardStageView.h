#pragma once

#include "platform/base/Geometry.h"
#include "platform/ui/View.h"
#include "shell/stage/KeyboardStage.h"
#include "shell/stage/StageGeometry.h"

namespace sivo {

// The drawn keyboard on screen: the stage laid out anew for every frame of a page
// glide (the page position and the corner blend move together in the pager's
// spring), clipped to its bounds, lit by the pointer. Pages slide into each other:
// a page's heading fades with its distance from the page position, the keyboard
// glides between its typing and its corner place and the display screen wipes from
// one page's tabs to the next. Main thread only; the stage must outlive the views.
struct KeyboardStageView {
    KeyboardStage& stage;
    // Grows with every page change: the page position moves in the pager's spring
    // when it changed.
    int pageSerial = 0;

    // Fills the space it is offered.
    ui::ViewPtr body() const;
    // The whole stage for one frame: size, page position t and corner blend c.
    ui::ViewPtr layers(Size size, double t, double c) const;

private:
    ui::ViewPtr headers(const StageGeometry& g) const;
    // The glow bar and its ruler while the first typing page shows the candidates
    // (an empty layer otherwise).
    ui::ViewPtr candidateBar(const StageGeometry& g) const;
    // Each visible page's knob hint and caption, at the page's resting place.
    ui::ViewPtr captions(const StageGeometry& g) const;
    // The two knobs at the ends of the display strip.
    ui::ViewPtr knobs(const StageGeometry& g) const;
    ui::ViewPtr displayStrip(const StageGeometry& g) const;
    ui::ViewPtr tabRow(int page, bool current) const;
    // The page's voice meter or translation strip, or null.
    ui::ViewPtr decoration(int page, bool current) const;
};

}  // namespace sivo
