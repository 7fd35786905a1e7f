#pragma once

#include <cstdint>
#include <vector>

#include "platform/graphics/Path.h"

namespace sivo {

// A dot-matrix bitmap, 13 rows high. Each row is a list of 64-bit words; bit k of
// word w is the pixel in column 64·w + k, counted from the left.
struct PixelSprite {
    static constexpr int kRows = 13;
    using Row = std::vector<std::uint64_t>;

    int width = 0;
    std::vector<Row> rows;

    // Words a row of `width` columns needs (at least one).
    static int wordsFor(int width) { return width <= 64 ? 1 : (width + 63) / 64; }
    // 13 rows, each at least one word, no bit set at or beyond the width.
    bool isValid() const;

    // Feature icons, 7 columns wide.
    static const PixelSprite& lang();
    static const PixelSprite& caps();
    static const PixelSprite& candidates();
    static const PixelSprite& tips();
    static const PixelSprite& fuzzy();
    static const PixelSprite& mic();
    static const PixelSprite& translate();
    static const PixelSprite& keycap();
    // Wordmarks of the models: 44, 102 and 18 columns wide.
    static const PixelSprite& qwenModel();
    static const PixelSprite& mimoModel();
    static const PixelSprite& deepSeekModel();

    // Appends one round dot per lit pixel of `rows` (starting at column `x0`) to
    // `path`: cells of side `dot`, dots of diameter dot × dotFill centred in them.
    // Walks only the set bits.
    static void appendDots(Path& path, const std::vector<Row>& rows, int x0, double dot, double dotFill);
    // The same for rows of one word each (the glyphs of the pixel font).
    static void appendDots(Path& path, const std::vector<std::uint64_t>& rows, int x0, double dot, double dotFill);
};

}  // namespace sivo
