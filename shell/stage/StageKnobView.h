#pragma once

#include "platform/ui/View.h"
#include "shell/stage/KeyboardStage.h"

namespace sivo {

// Where the pointer's light falls on the knob: a direction and how strongly.
struct KnobLight {
    double dx = 0;
    double dy = 0;
    double attent = 0;
};

// The rotary knob: a dark disc with a grip bar pointing at the selected option and
// a rim lit from the pointer. A drag turns it, a click steps to the next option
// and wraps; a feature without options shows it faded and takes nothing.
struct StageKnobView {
    static ui::ViewPtr knob(KeyboardStage& stage, Point center, KnobLight light);
    // A drag of the knob in its own coordinates, or its end.
    static void dragChanged(KeyboardStage& stage, Point location, Vector translation);
    static void dragEnded(KeyboardStage& stage, Vector translation);
    // The grip for a light turned into the grip's own frame, on a d × d canvas.
    static void drawGripBar(Canvas& canvas, double d, KnobLight light);
    static void drawKnob(Canvas& canvas, double d, std::optional<Knob> knob, KnobLight light);
    // The knob, on pixels laid down as one kept image of everything it shows once it
    // has shown the same twice (through page turns, while the pointer is away).
    static void drawKept(Canvas& canvas, double d, const std::optional<Knob>& knob, KnobLight light);
};

}  // namespace sivo
