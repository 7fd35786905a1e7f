#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sivo {

// The fixed dot-matrix glyphs of the stage's tab titles: 23 Chinese characters 12
// columns wide and the letters T, i, p, s 6 columns wide, 13 rows each (one word a
// row, bit 0 the leftmost column).
struct PixelFont {
    struct Glyph {
        int width = 0;
        std::vector<std::uint64_t> rows;
    };
    // Keyed by the character's UTF-8 text. Built once.
    static const std::map<std::string, Glyph>& glyphs();
};

}  // namespace sivo
