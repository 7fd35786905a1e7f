#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/base/Geometry.h"
#include "shell/stage/KeyboardStage.h"
#include "shell/stage/StagePage.h"

namespace sivo {

// The rotary knob of the stage and the candidates-per-page setter it shares with
// the glow bar. Every choice writes its binding first and then calls the matching
// callback; choosing the current option calls nothing.

// The knob of the current page's active feature; nothing for tips, fuzzy pinyin
// and the meeting hot key.
std::optional<Knob> knobModel(const KeyboardStage& stage);
// Selects an option of the active feature; an index out of range takes the nearest
// end option.
void setKnob(KeyboardStage& stage, int index);
// Candidates per page, clamped to 3…9.
void setPageSize(KeyboardStage& stage, int n);
// A point in the knob's own coordinates (origin at its top-left corner) turns it.
void dragKnob(KeyboardStage& stage, Point location);

// The option a point on a knob of `diameter` points selects among `count`: the
// angle from straight up, clockwise, clamped to ±135°; nothing within 1 pt of the
// centre or with fewer than two options.
std::optional<int> knobIndexAt(Point location, double diameter, int count);
// The grip's angle in radians for an option: −135° for the first, +135° for the
// last; 0 with fewer than two options.
double knobGripAngle(int index, int count);

// The spring the knob's choices animate in.
inline Animation knobSpring() { return Animation::springResponse(0.28, 0.72); }

}  // namespace sivo
