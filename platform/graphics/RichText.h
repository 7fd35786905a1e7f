#pragma once

#include <string>
#include <vector>

#include "platform/base/Color.h"
#include "platform/graphics/TextLayout.h"

namespace sivo {

enum class FontSlant { upright, italic };

// How one stretch of rich text is set.
struct RichTextStyle {
    Font font = Font::system(13);
    FontSlant slant = FontSlant::upright;
    Color color = Color::primary();
    bool underline = false;
    bool strikethrough = false;
    // What the stretch links to; empty when it is no link.
    std::string link;
    bool operator==(const RichTextStyle&) const = default;
};

struct RichTextRun {
    std::string text;
    RichTextStyle style;
    bool operator==(const RichTextRun&) const = default;
};

// A paragraph: its runs wrap together, every line starts at `indent`, and a marker
// (a list's bullet or number) may stand in the indent before the first line.
struct RichParagraph {
    std::vector<RichTextRun> runs;
    // The marker's style, and the line height of a paragraph without text.
    RichTextStyle style;
    double indent = 0;
    std::string marker;
    // Space above the paragraph (not above the first).
    double spacingBefore = 0;
    // Extra space between its lines.
    double lineSpacing = 0;
    // Paragraphs of one group (a table's rows) line up the text after each tab in
    // columns as wide as their widest cell plus `columnGap`; -1: no group.
    int columnGroup = -1;
    double columnGap = 24;

    std::string text() const;
    bool operator==(const RichParagraph&) const = default;
};

// Paragraphs of styled text, read as one text: the paragraphs' texts joined by line
// feeds, which is what selections index and copy.
struct RichText {
    std::vector<RichParagraph> paragraphs;
    std::string plainText() const;
    bool operator==(const RichText&) const = default;
};

}  // namespace sivo
