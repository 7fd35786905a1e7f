// The minutes Markdown that the language model writes and the archive reads back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "core/meeting/MeetingMinutesDocument.h"
#include "platform/base/Text.h"

using sivo::MeetingMinutesDocument;
using sivo::fuzz::shown;

namespace {

void checkText(const std::string& text, std::string_view input, const char* what) {
    // Whatever came in, what is shown is text (ill-formed bytes become U+FFFD).
    FUZZ_CHECK(sivo::text::isValidUtf8(text), std::string(what) + " is not UTF-8 for " + shown(input));
}

void checkItem(const std::string& item, std::string_view input) {
    checkText(item, input, "an item");
    FUZZ_CHECK(!item.empty(), "empty item for " + shown(input));
    FUZZ_CHECK(item.find('\n') == std::string::npos, "item spans lines for " + shown(input));
    FUZZ_CHECK(sivo::text::trimWhitespace(item) == item, "item not trimmed for " + shown(input));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const MeetingMinutesDocument document(input);

    FUZZ_CHECK(document.rawMarkdown() == input, "the raw text must stay as received");
    FUZZ_CHECK(MeetingMinutesDocument(input) == document, "parsing is not deterministic for " + shown(input));

    std::size_t headings = 0;
    for (std::size_t at = 0;; ++at) {
        at = input.find("## ", at);
        if (at == std::string::npos) break;
        if (at == 0 || input[at - 1] == '\n') ++headings;
    }
    FUZZ_CHECK(document.sections().size() <= headings, "more sections than headings for " + shown(input));

    if (document.title()) {
        checkText(*document.title(), input, "the title");
        FUZZ_CHECK(!document.title()->empty(), "empty title for " + shown(input));
    }
    checkText(document.preamble(), input, "the preamble");
    for (const auto& section : document.sections()) {
        checkText(section.title, input, "a section title");
        checkText(section.body, input, "a section body");
    }
    checkText(document.plainText(), input, "the plain text");
    for (const auto& item : document.conclusionItems()) checkItem(item, input);
    for (const auto& item : document.actionItems()) checkItem(item, input);

    // The plain text is taken from the input: markers and blank space only go.
    // U+FFFD may stand for a single ill-formed byte, so such input may grow threefold.
    const std::size_t bound = sivo::text::isValidUtf8(input) ? size + 1 : 3 * size + 1;
    FUZZ_CHECK(document.plainText().size() <= bound, "plain text grew for " + shown(input));
    return 0;
}
