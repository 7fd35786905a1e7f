#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "core/meeting/StyledText.h"

namespace sivo {

// Markdown as cmark-gfm reads it (CommonMark with the strikethrough, autolink, table
// and task-list extensions) turned into styled text. The minutes come from a
// language model, so nothing in them acts on its own: raw HTML stays visible text,
// images show their alt text and are never fetched, and only http and https links
// keep a target; every other link is plain text. The node tree is walked with the
// parser's iterator, never by recursion, and indentation stops growing at
// kMaxIndent levels, so any nesting depth renders.
class MarkdownRenderer {
public:
    static constexpr int kMaxIndent = 8;
    // The parser is quadratic on some nestings (a few hundred kilobytes of "- >"
    // take minutes), so views parse no Markdown longer than this and show such a
    // text plain. Minutes are a few kilobytes (the summary is capped at 4096
    // tokens).
    static constexpr std::size_t kParseByteBudget = 32u << 10;

    // Nothing when the parser gives up (it accepts any text; only a failed
    // allocation stops it).
    static std::optional<StyledText> render(std::string_view markdown);

    // An absolute http or https address with a host and no spaces or control
    // characters.
    static bool isOpenableLink(std::string_view url);
};

}  // namespace sivo
