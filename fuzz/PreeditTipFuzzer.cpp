// The engine's preedit split into marked text and its "〔label：tip〕" segment.
// The preedit comes from the engine, whose tips come from user-editable data.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "core/engineconfig/SuperTipsPrompt.h"
#include "platform/base/Text.h"

using sivo::fuzz::shown;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto split = sivo::SuperTipsPrompt::extract(input);

    const std::size_t open = input.rfind("〔");
    const std::size_t close = open == std::string_view::npos ? open : input.find("〕", open + 3);
    if (close == std::string_view::npos) {
        // Nothing to split: the preedit stays as it came.
        FUZZ_CHECK(split.preedit == input && !split.tip, shown(input));
        return 0;
    }

    // Exactly the last "〔…〕" segment is cut out; what is left keeps its order.
    const std::size_t end = close + 3;
    FUZZ_CHECK(split.preedit.size() == input.size() - (end - open), shown(input));
    FUZZ_CHECK(std::string_view(split.preedit).substr(0, open) == input.substr(0, open), shown(input));
    FUZZ_CHECK(std::string_view(split.preedit).substr(open) == input.substr(end), shown(input));

    if (split.tip) {
        // The tip is a non-empty, trimmed piece of the segment's inside.
        const std::string_view inner = input.substr(open + 3, close - open - 3);
        // Trimming decodes ill-formed bytes into U+FFFD, so the tip is always text.
        FUZZ_CHECK(!split.tip->empty(), shown(input));
        FUZZ_CHECK(sivo::text::isValidUtf8(*split.tip), shown(input));
        FUZZ_CHECK(sivo::text::trimWhitespace(*split.tip) == *split.tip, shown(*split.tip));
        if (sivo::text::isValidUtf8(inner)) FUZZ_CHECK(inner.find(*split.tip) != std::string_view::npos, shown(input));
    }

    // Whole characters are cut: UTF-8 in gives UTF-8 out.
    if (sivo::text::isValidUtf8(input)) FUZZ_CHECK(sivo::text::isValidUtf8(split.preedit), shown(input));
    return 0;
}
