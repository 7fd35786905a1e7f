#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Geometry.h"

typedef struct _cairo cairo_t;
typedef struct _PangoContext PangoContext;

// Text set by Pango with HarfBuzz shaping and fontconfig fallback, at 72 dpi so that
// one point is one unit. Measurement and drawing use the same layout, so sizes and
// line heights agree with what is drawn.
namespace sivo {

enum class FontWeight { light, regular, medium, semibold, bold, heavy };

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

// How a text breaks into lines. The default is one line: no wrapping and line
// breaks kept as they are in a single paragraph.
struct TextOptions {
    bool multiline = false;
    // Lines wrap at this width (at word boundaries, inside a word when one is wider).
    std::optional<double> wrapWidth;
    // 0: no limit; otherwise the text stops after this many lines and the last one
    // ends in an ellipsis (needs a wrap width).
    int maxLines = 0;
    // Extra space between lines.
    double lineSpacing = 0;
    // Lines centred in the wrap width instead of starting at its leading edge.
    bool centered = false;
    bool operator==(const TextOptions&) const = default;
};

// Text laid out in a font: one line, or several with TextOptions.
class TextLayout {
public:
    TextLayout(std::string text, Font font);
    TextLayout(std::string text, Font font, TextOptions options);
    ~TextLayout();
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

    const TextOptions& options() const { return options_; }
    int lineCount() const;
    // Whether the line limit cut the text short.
    bool isTruncated() const;
    // The byte offset of the character boundary nearest to `p` (layout coordinates).
    std::size_t indexAt(Point p) const;
    // The rectangles that cover the bytes [begin, end), one per line touched.
    std::vector<Rect> rangeRects(std::size_t begin, std::size_t end) const;

    // Draws with the top-left of the line at the context's origin, in the context's
    // current source colour.
    void draw(cairo_t* cr) const;

    // The same laid-out text, sharing this layout's Pango objects (no new layout):
    // it may outlive this one and be drawn on another thread.
    std::unique_ptr<TextLayout> share() const;

    // The same as a new layout of these inputs, shared with earlier ones of the same
    // inputs: views built anew on every animation frame set each text once. Dropped
    // when the fonts change.
    static std::unique_ptr<TextLayout> cached(const std::string& text, const Font& font, const TextOptions& options);

    // The default line height of a font (ascent + descent + leading of its line).
    static double lineHeight(const Font& font);

    // The ascent and descent (both positive, points) of the font the description
    // itself matches, before any fallback.
    struct Metrics {
        double ascent = 0;
        double descent = 0;
    };
    static Metrics metrics(const Font& font);

private:
    struct Impl;
    TextLayout(const TextLayout&) = default;
    std::string text_;
    Font font_;
    TextOptions options_;
    Size size_;
    double baseline_ = 0;
    std::shared_ptr<Impl> impl_;
};

namespace text_detail {
// Drops cached font data after fontconfig's set of fonts changed.
void fontsChanged();
// The process's one Pango context (72 dpi, unhinted), for other layouts of text.
PangoContext* sharedContext();
// Held around every use of Pango with that context and its layouts: text laid out
// on the main thread may be drawn on another (panels are drawn off the loop).
std::recursive_mutex& pangoLock();
}  // namespace text_detail

}  // namespace sivo
