#include "shell/dotmatrix/RuntimePixelFont.h"

#include <cairo.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_map>

#include "platform/base/Text.h"
#include "platform/graphics/TextLayout.h"

namespace sivo {

namespace {

constexpr int kMaxRows = 32;

std::unordered_map<std::string, std::vector<std::uint32_t>>& cache() {
    static auto* table = new std::unordered_map<std::string, std::vector<std::uint32_t>>();
    return *table;
}

}  // namespace

std::string RuntimePixelFont::cacheKey(const std::string& character, int rows, double fontSize) {
    return character + "|" + std::to_string(rows) + "|" + std::to_string(std::llround(fontSize * 10));
}

bool RuntimePixelFont::isCached(const std::string& key) { return cache().count(key) > 0; }

std::size_t RuntimePixelFont::cacheSize() { return cache().size(); }

std::vector<std::uint32_t> RuntimePixelFont::masksFromGray(const unsigned char* data, int stride, int width, int rows) {
    std::vector<std::uint32_t> masks(static_cast<std::size_t>(std::max(width, 0)), 0);
    if (!data) return masks;
    const int lit = std::min(rows, kMaxRows);
    for (int j = 0; j < lit; ++j) {
        const unsigned char* row = data + static_cast<std::ptrdiff_t>(j) * stride;
        for (int i = 0; i < width; ++i)
            if (row[i] > 128) masks[static_cast<std::size_t>(i)] |= std::uint32_t{1} << j;
    }
    return masks;
}

const std::vector<std::uint32_t>& RuntimePixelFont::glyph(const std::string& character, int rows, double fontSize) {
    const std::string key = cacheKey(character, rows, fontSize);
    auto& table = cache();
    if (auto it = table.find(key); it != table.end()) return it->second;

    const Font font{{"monospace"}, fontSize, FontWeight::bold, false};
    const TextLayout layout(character, font);
    const int n = std::max(1, static_cast<int>(std::ceil(layout.size().width)));
    std::vector<std::uint32_t> masks(static_cast<std::size_t>(n), 0);

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, n, std::max(rows, 0));
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS && rows > 0) {
        cairo_t* cr = cairo_create(surface);
        // The baseline stands (rows − line height)/2 above the descent, counted up from
        // the bottom edge, or on the descent when the line is taller than the rows.
        const auto m = TextLayout::metrics(font);
        const double baselineUp = std::max(0.0, (rows - (m.ascent + m.descent)) / 2) + m.descent;
        const double baselineDown = rows - baselineUp;
        cairo_set_source_rgba(cr, 1, 1, 1, 1);
        cairo_move_to(cr, 0, baselineDown - layout.baseline());
        layout.draw(cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        // Cairo pads each row to its stride; reading rows n bytes apart would shear.
        masks = masksFromGray(cairo_image_surface_get_data(surface), cairo_format_stride_for_width(CAIRO_FORMAT_A8, n),
                              n, rows);
    }
    cairo_surface_destroy(surface);
    return table.emplace(key, std::move(masks)).first->second;
}

RuntimePixelPhrase RuntimePixelFont::rasterize(const std::string& phrase, int rows, double fontSize, int tracking) {
    RuntimePixelPhrase out;
    if (rows < 0) return out;
    int cursor = 0;
    for (const std::string& ch : text::graphemes(phrase)) {
        const auto& masks = glyph(ch, rows, fontSize);
        for (std::size_t i = 0; i < masks.size(); ++i) {
            std::uint32_t m = masks[i];
            if (!m) continue;
            RuntimePixelPhrase::Column column{cursor + static_cast<int>(i), {}};
            for (; m; m &= m - 1) column.rows.push_back(std::countr_zero(m));
            out.columns.push_back(std::move(column));
        }
        cursor += static_cast<int>(masks.size()) + tracking;
    }
    out.width = std::max(cursor - tracking, 0);
    return out;
}

}  // namespace sivo
