#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sivo {

// A phrase rasterised into dot-matrix columns: only the columns with a lit pixel.
struct RuntimePixelPhrase {
    struct Column {
        int x = 0;              // column index within the phrase
        std::vector<int> rows;  // lit rows, ascending, 0 at the top
        bool operator==(const Column&) const = default;
    };
    std::vector<Column> columns;
    int width = 0;  // columns, the trailing tracking not counted
};

// Any text in the stage's dot-matrix style: each character is drawn once in the bold
// monospaced system font (fontconfig falling back to the CJK font), thresholded into
// lit pixels and cached for the life of the process. Main thread only.
class RuntimePixelFont {
public:
    // Only the first 32 rows of a glyph can light. Negative `rows` rasterise nothing.
    static RuntimePixelPhrase rasterize(const std::string& phrase, int rows, double fontSize, int tracking);

    // "A|13|125": the character, the rows and the size × 10 rounded half away from zero.
    static std::string cacheKey(const std::string& character, int rows, double fontSize);
    static bool isCached(const std::string& key);
    static std::size_t cacheSize();

    // Column masks (bit j = row j from the top) of an 8-bit grey image `width`
    // pixels wide, row j starting at byte j × `stride`: a byte above 128 lights.
    static std::vector<std::uint32_t> masksFromGray(const unsigned char* data, int stride, int width, int rows);

private:
    static const std::vector<std::uint32_t>& glyph(const std::string& character, int rows, double fontSize);
};

}  // namespace sivo
