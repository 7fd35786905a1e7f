#pragma once

#include <optional>
#include <vector>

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
// one page's tabs to the next. What only moves or fades is drawn once and kept: the
// board and caps glide as kept drawings drawn by whole points, headings and
// captions fade as kept drawings, and the tab rows are kept apart from the strips
// that follow the clock. Main thread only; the stage must outlive the views.
struct KeyboardStageView {
    KeyboardStage& stage;
    // Grows with every page change: the page position moves in the pager's spring
    // when it changed.
    int pageSerial = 0;

    // Fills the space it is offered.
    ui::ViewPtr body() const;
    // The whole stage for one frame: size, page position t and corner blend c.
    ui::ViewPtr layers(Size size, double t, double c) const;

    // What a turn keeps as images where the keyboard rests on `page` (its board and
    // the page's captions), laid out in `size` as layers() lays them out:
    // drawn ahead, a turn lays them down instead of making them.
    std::vector<ui::ViewPtr> keptLayers(Size size, int page) const;
    // The display screen where the keyboard stands at `g` (stage coordinates).
    static Rect screenFrame(const StageGeometry& g);
    // `page`'s tab row as a turn wipes it past (its strip still), filling `screen`.
    ui::ViewPtr wipedRow(int page, Size screen) const;

private:
    ui::ViewPtr boardLayer(const StageGeometry& rest, std::optional<Point> pointer, ui::Animated presence,
                           bool kept) const;
    ui::ViewPtr keysLayer(const StageGeometry& rest, KeyFeature f, std::optional<Point> pointer,
                          ui::Animated presence) const;
    // The page's captions at their resting place, each a drawing of its own.
    std::vector<ui::ViewPtr> captionParts(const StageGeometry& g, int page) const;
    ui::ViewPtr headers(const StageGeometry& g) const;
    // The glow bar and its ruler while the first typing page shows the candidates
    // (an empty layer otherwise).
    ui::ViewPtr candidateBar(const StageGeometry& g) const;
    // Each visible page's knob hint and caption, at the page's resting place.
    ui::ViewPtr captions(const StageGeometry& g) const;
    // The two knobs at the ends of the display strip.
    // `pointer` as the layout at `g` sees it (the keyboard glides from there).
    ui::ViewPtr knobs(const StageGeometry& g, std::optional<Point> pointer) const;
    ui::ViewPtr displayStrip(const StageGeometry& g, std::optional<Point> pointer) const;
    // `kept`: the row's tabs are kept as one drawing (while a turn wipes them).
    ui::ViewPtr tabRow(int page, bool current, bool kept) const;
    // The page's voice meter or translation strip, or null.
    ui::ViewPtr decoration(int page, bool current) const;
};

}  // namespace sivo
