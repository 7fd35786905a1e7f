// The minutes' Markdown rendered into styled text for the meeting detail page.
// The seeds include texts the parser is slow on, up to the views' parse budget:
// each must render inside the run's per-input timeout.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "core/meeting/MarkdownRenderer.h"
#include "platform/base/Text.h"

using sivo::MarkdownRenderer;
using sivo::StyledBlock;
using sivo::fuzz::shown;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The views parse no more than the budget (a longer text shows plain): a longer
    // input is held to its first part, which must render in time all the same.
    size = std::min(size, MarkdownRenderer::kParseByteBudget);
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto text = MarkdownRenderer::render(input);
    FUZZ_CHECK(text.has_value(), "any text renders, but not " + shown(input));
    FUZZ_CHECK(MarkdownRenderer::render(input) == text, "rendering is not deterministic for " + shown(input));

    int tables = 0;
    for (const auto& block : text->blocks) {
        FUZZ_CHECK(block.indent >= 0 && block.indent <= MarkdownRenderer::kMaxIndent,
                   "indent out of range for " + shown(input));
        if (block.kind == StyledBlock::Kind::tableRow) {
            FUZZ_CHECK(block.table >= 0 && block.table <= tables, "table numbers skip for " + shown(input));
            tables = std::max(tables, block.table + 1);
        }
        for (const auto& run : block.runs) {
            FUZZ_CHECK(!run.text.empty(), "an empty run for " + shown(input));
            FUZZ_CHECK(sivo::text::isValidUtf8(run.text) && run.text.find('\0') == std::string::npos,
                       "a run is not clean UTF-8 for " + shown(input));
            FUZZ_CHECK(run.link.empty() || MarkdownRenderer::isOpenableLink(run.link),
                       "a link that must not open: " + run.link + " for " + shown(input));
            if (block.kind == StyledBlock::Kind::tableRow && run.text != "\t")
                FUZZ_CHECK(run.text.find('\t') == std::string::npos, "a tab inside a cell for " + shown(input));
        }
    }
    return 0;
}
