#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/Color.h"
#include "platform/ui/View.h"

namespace sivo {

// A line of dot-matrix text from the fixed glyph table. A character the table lacks
// draws nothing and takes one blank Latin cell (6 columns).
struct PixelText {
    std::string text;
    double dot = 1;      // side of one pixel cell, points
    double dotFill = 1;  // the dot's diameter as a fraction of the cell
    int tracking = 0;    // empty columns between two characters
    Color color;

    struct Placed {
        int x = 0;  // columns
        int width = 0;
        const std::vector<std::uint64_t>* rows = nullptr;
    };
    struct Layout {
        std::vector<Placed> glyphs;
        int width = 0;  // columns, the trailing tracking not counted
    };
    static Layout placed(const std::string& text, int tracking);

    // dot × width wide and dot × 13 high.
    ui::ViewPtr body() const;
};

}  // namespace sivo
