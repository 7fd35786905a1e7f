#pragma once

#include <string>

#include "core/meeting/StyledText.h"
#include "platform/base/Color.h"
#include "platform/graphics/RichText.h"

namespace sivo {

// The minutes' Markdown set as one rich text: paragraphs apart, headings bold, list
// items with their bullets or numbers and an indent per level, block quotes
// indented, code in the monospaced font, emphasis italic, strong bold, links
// underlined in the link colour, table rows as cells in columns with wide gaps.
struct MarkdownText {
    struct Style {
        Font body = Font::system(12);
        Font code = Font{{"monospace"}, 12, FontWeight::regular, false};
        Color color = Color::secondary();
        Color linkColor = Color::accent();
        Color ruleColor = Color::tertiary();
        double lineSpacing = 4;
        // Space between blocks, and between the items of a tight list.
        double paragraphGap = 8;
        double tightGap = 4;
        double indentStep = 18;
        double columnGap = 24;
    };

    static RichText richText(const StyledText& text, const Style& style);
    // The text unchanged in one unstyled paragraph (when the parser gives up).
    static RichText plain(const std::string& text, const Style& style);
    // Parses `markdown` and sets it; plain() when parsing fails.
    static RichText render(const std::string& markdown, const Style& style);
};

}  // namespace sivo
