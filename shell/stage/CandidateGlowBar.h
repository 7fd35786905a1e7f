#pragma once

#include "platform/ui/View.h"
#include "shell/stage/KeyboardStage.h"

namespace sivo {

// The candidates-per-page bar at the keyboard's left edge: a blue glow whose height
// is the page size (3…9), a clear hit area that reports hover (the section then
// steps the size with the wheel) and takes drags, and a ruler of seven ticks beside
// it. `originX` is the key grid's left edge, `bottom` the board's bottom line.
struct CandidateGlowBar {
    // The page size shown: the binding clamped to 3…9.
    static int shownValue(int pageSize);
    // Bar height for a shown value, in points (scaled).
    static double barHeight(int shown);
    // The hit area, in stage coordinates.
    static Rect hitArea(double originX, double bottom);
    // Steps counted for an upward translation of `r` steps, from `step`: a step is
    // taken only 0.65 steps past the current one.
    static int stepFor(double r, int step);

    static ui::ViewPtr bar(KeyboardStage& stage, double originX, double bottom);
    static ui::ViewPtr tickRuler(int pageSize, double originX, double bottom);

    // One drag change with an upward translation of `dy` points (negative down).
    static void dragChanged(KeyboardStage& stage, double dy);
    static void dragEnded(KeyboardStage& stage);

    static constexpr const char* kTooltip = "上下拖动或滚动光条调整每页候选数";
};

}  // namespace sivo
