#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/base/Geometry.h"
#include "shell/stage/KeyFeature.h"
#include "shell/stage/KeyboardKeyID.h"

namespace sivo {

// How a cap's legends are placed.
enum class KeyLabelLayout { center, top, stacked, stackedReversed, iconText };

// One key cap of the drawn keyboard's fixed layout (five rows of 15 units each).
struct KeyCap {
    std::string id;  // "row-position": "0-0" the first key of row 0, "4-3" the space bar
    double x = 0;    // left edge in key units within its row
    double w = 1;    // width in key units
    int row = 0;     // 0 (number row) … 4 (bottom row)
    std::string main;
    std::string shifted;  // empty when none
    KeyLabelLayout layout = KeyLabelLayout::center;
    std::optional<KeyboardKeyID> interactive;  // none: never picked (left Command, Delete, Return)

    // The whole table, row 0 first, built once.
    static const std::vector<KeyCap>& keys();
    // The cap with this id, or null.
    static const KeyCap* find(const std::string& id);

    // One key unit (33 × scale = 43.89 pt) and the gap between caps (1.5 × scale).
    static double unit();
    static double gap();
    // The cap's rectangle for a key grid whose top-left corner is `origin`.
    Rect rect(Point origin) const;
    // The plateau: the cap inset by 3.5 scaled on every side.
    Rect plateauRect(Point origin) const;

    // Whether a click on the cap reaches the binding rules while `feature` shows:
    // Caps, both Shifts, both Controls, right Option, right Command, Tab and the
    // backtick key always; left Option and the other character keys only for the
    // meeting hot key; a cap without a key never.
    bool isInteractive(KeyFeature feature) const;
    static bool isInteractive(const KeyboardKeyID& key, KeyFeature feature);

    // The first interactive cap (in table order) whose rectangle holds `p`.
    static const KeyCap* hit(Point p, Point origin, KeyFeature feature);
};

}  // namespace sivo
