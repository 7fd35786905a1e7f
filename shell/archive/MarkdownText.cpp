#include "shell/archive/MarkdownText.h"

#include "core/meeting/MarkdownRenderer.h"

namespace sivo {

namespace {

RichTextStyle baseStyle(const MarkdownText::Style& style) {
    RichTextStyle s;
    s.font = style.body;
    s.color = style.color;
    return s;
}

RichTextStyle runStyle(const StyledRun& run, bool bold, const MarkdownText::Style& style) {
    RichTextStyle s = baseStyle(style);
    if (run.code) s.font = style.code;
    if (run.strong || bold) s.font.weight = FontWeight::bold;
    if (run.emphasis) s.slant = FontSlant::italic;
    s.strikethrough = run.strikethrough;
    if (!run.link.empty()) {
        s.link = run.link;
        s.color = style.linkColor;
        s.underline = true;
    }
    return s;
}

}  // namespace

RichText MarkdownText::richText(const StyledText& text, const Style& style) {
    RichText out;
    for (const StyledBlock& block : text.blocks) {
        RichParagraph p;
        p.style = baseStyle(style);
        p.indent = block.indent * style.indentStep;
        p.marker = block.marker;
        p.spacingBefore = block.gap == StyledBlock::Gap::tight ? style.tightGap : style.paragraphGap;
        p.lineSpacing = style.lineSpacing;
        p.columnGap = style.columnGap;
        const bool bold = block.kind == StyledBlock::Kind::heading ||
                          (block.kind == StyledBlock::Kind::tableRow && block.tableHeader);
        if (block.kind == StyledBlock::Kind::tableRow) p.columnGroup = block.table;
        for (const StyledRun& run : block.runs) {
            RichTextStyle s = runStyle(run, bold, style);
            if (block.kind == StyledBlock::Kind::codeBlock) s.font = style.code;
            p.runs.push_back({run.text, std::move(s)});
        }
        if (block.kind == StyledBlock::Kind::thematicBreak) {
            RichTextStyle rule = baseStyle(style);
            rule.color = style.ruleColor;
            p.runs.push_back({"———", rule});
        }
        out.paragraphs.push_back(std::move(p));
    }
    return out;
}

RichText MarkdownText::plain(const std::string& text, const Style& style) {
    // Pango's time for one layout grows faster than its lines, so a long text is
    // cut at line ends into paragraphs of a few kilobytes, each laid out alone;
    // space between them as between the lines of one.
    constexpr std::size_t kChunkBytes = 2048;
    RichText out;
    std::size_t start = 0;
    do {
        std::size_t end = text.size();
        if (end - start > kChunkBytes) {
            const std::size_t cut = text.find('\n', start + kChunkBytes);
            if (cut != std::string::npos) end = cut;
        }
        RichParagraph p;
        p.style = baseStyle(style);
        p.lineSpacing = style.lineSpacing;
        if (start) p.spacingBefore = style.lineSpacing;
        p.runs.push_back({text.substr(start, end - start), baseStyle(style)});
        out.paragraphs.push_back(std::move(p));
        start = end + 1;
    } while (start <= text.size());
    return out;
}

RichText MarkdownText::render(const std::string& markdown, const Style& style) {
    if (auto styled = MarkdownRenderer::render(markdown)) return richText(*styled, style);
    return plain(markdown, style);
}

}  // namespace sivo
