#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Color.h"
#include "platform/base/Geometry.h"
#include "platform/graphics/RichText.h"

typedef struct _cairo cairo_t;

namespace sivo {

// Rich text laid out by Pango at a width: one layout per paragraph, stacked, each
// wrapped at the width less its indent. Offsets are byte offsets into the text's
// plainText() (paragraphs joined by line feeds), so one selection can run across
// paragraphs. Main thread only.
class RichTextLayout {
public:
    // `width` absent: no wrapping.
    RichTextLayout(RichText text, std::optional<double> width);
    ~RichTextLayout();
    RichTextLayout(const RichTextLayout&) = delete;
    RichTextLayout& operator=(const RichTextLayout&) = delete;

    const RichText& text() const { return text_; }
    const std::string& plainText() const { return plain_; }
    std::optional<double> width() const { return width_; }
    Size size() const { return size_; }
    // From the top to the first line's baseline.
    double baseline() const;
    int lineCount() const;

    // Where each paragraph went (layout coordinates, the indent included in x) and
    // the bytes of plainText() it holds.
    struct ParagraphFrame {
        Rect frame;
        std::size_t begin = 0;
        std::size_t end = 0;
    };
    const std::vector<ParagraphFrame>& paragraphFrames() const { return frames_; }

    // The character boundary nearest to `p`; above a paragraph (in the space over
    // it) its start, below the last one the end of the text.
    std::size_t indexAt(Point p) const;
    // Rectangles covering the bytes [begin, end), per line touched.
    std::vector<Rect> rangeRects(std::size_t begin, std::size_t end) const;
    // The link whose text lies under `p`, if any.
    std::optional<std::string> linkAt(Point p) const;

    // A run as set: its text, the box its glyphs cover on each line and its style
    // (display lists and dumps). Markers come as runs of their paragraph's style.
    struct PlacedRun {
        std::string text;
        std::vector<Rect> rects;
        const RichTextStyle* style = nullptr;
        std::size_t paragraph = 0;
        bool marker = false;
    };
    std::vector<PlacedRun> placedRuns() const;

    // Draws with the layout's top-left corner at the context's origin, colours
    // resolved for `appearance`.
    void draw(cairo_t* cr, Appearance appearance) const;

    // "sans-serif 12px semibold italic" (dumps).
    static std::string describe(const RichTextStyle& style);

private:
    struct Paragraph;
    RichText text_;
    std::optional<double> width_;
    std::string plain_;
    std::vector<ParagraphFrame> frames_;
    std::vector<std::unique_ptr<Paragraph>> paragraphs_;
    Size size_;
};

}  // namespace sivo
