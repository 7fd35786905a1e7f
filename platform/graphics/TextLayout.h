#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/base/Geometry.h"

typedef struct _cairo cairo_t;

// Text set by Pango with HarfBuzz shaping and fontconfig fallback, at 72 dpi so that
// one point is one unit. Measurement and drawing use the same layout, so sizes and
// line heights agree with what is drawn.
namespace sivo {

enum class FontWeight { regular, medium, semibold, bold };

struct Font {
    // Family names in order; fontconfig's own fallback follows them.
    std::vector<std::string> families;
    double size = 13;
    FontWeight weight = FontWeight::regular;
    bool monospacedDigits = false;

    // The system font: the desktop's sans-serif with its fallback cascade.
    static Font system(double size, FontWeight weight = FontWeight::regular);
    // The family list and size as Pango reads them ("sans-serif, Foo 13px").
    std::string description() const;
    bool operator==(const Font&) const = default;
};

// One line of text (no wrapping) laid out in a font.
class TextLayout {
public:
    TextLayout(std::string text, Font font);
    ~TextLayout();
    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;

    const std::string& text() const { return text_; }
    const Font& font() const { return font_; }
    // Logical size: advance width and line height.
    Size size() const { return size_; }
    // Distance from the top of the line to its baseline.
    double baseline() const { return baseline_; }

    // A stretch of text set in one font, for layout dumps and fallback tests.
    struct Run {
        std::string text;
        std::string family;
        double x = 0;
        double width = 0;
    };
    std::vector<Run> runs() const;
    // Glyphs the fonts could not supply (drawn as boxes).
    int missingGlyphs() const;

    // Draws with the top-left of the line at the context's origin, in the context's
    // current source colour.
    void draw(cairo_t* cr) const;

    // The default line height of a font (ascent + descent + leading of its line).
    static double lineHeight(const Font& font);

private:
    struct Impl;
    std::string text_;
    Font font_;
    Size size_;
    double baseline_ = 0;
    std::unique_ptr<Impl> impl_;
};

namespace text_detail {
// Drops cached font data after fontconfig's set of fonts changed.
void fontsChanged();
}

}  // namespace sivo
