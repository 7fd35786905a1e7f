#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Path.h"

namespace sivo {

// The program's named symbols as vector outlines of our own, in a unit square (y
// grows downward): chevrons, "xmark" and "checkmark" (stroked), "mic.fill",
// "waveform", "waveform.badge.plus", "sparkles", "globe",
// "exclamationmark.triangle.fill", "arrow.uturn.backward" (stroked) and
// "character.book.closed.fill", and for the settings window "keyboard",
// "character.book.closed", "clock.arrow.circlepath", "gearshape", "doc.on.doc",
// "plus.circle" and "minus.circle". A symbol is one or more parts, each filled or
// stroked.
struct SymbolArt {
    struct Part {
        Path path;
        bool filled = false;
        FillRule rule = FillRule::nonZero;
    };

    static std::optional<std::vector<Part>> named(const std::string& name);
    static bool isKnown(const std::string& name) { return named(name).has_value(); }
    // Draws the symbol in `box` (its unit square scaled to the box), stroking at
    // `lineWidth` box units of one point; false for an unknown name.
    static bool draw(Canvas& canvas, const std::string& name, const Rect& box, const Color& color, double lineWidth);
};

namespace symbol_detail {
// The symbols of the meeting pages (SymbolArtPages.cpp): "ellipsis",
// "doc.text.magnifyingglass", "waveform.slash" and "exclamationmark.triangle".
std::optional<std::vector<SymbolArt::Part>> pageSymbol(const std::string& name);
// The symbols of the meeting archive (SymbolArtArchive.cpp): "magnifyingglass",
// "xmark.circle.fill", "person.2.wave.2", "line.3.horizontal.decrease.circle",
// "checklist" and "checkmark.seal".
std::optional<std::vector<SymbolArt::Part>> archiveSymbol(const std::string& name);
}  // namespace symbol_detail

}  // namespace sivo
