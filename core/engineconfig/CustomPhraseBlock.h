#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/engineconfig/LexiconEntry.h"
#include "core/engineconfig/SnippetEntry.h"

namespace sivo {

// The region of the engine's custom_phrase.txt compiled from the user's lexicon
// and snippets. Everything outside the two marker lines belongs to the user or
// the seed data.
struct CustomPhraseBlock {
    static constexpr std::string_view beginMarker =
        "# >>> Sivo 生成区（由 lexicon.txt / snippets.txt 编译，手改会被覆盖）";
    static constexpr std::string_view endMarker = "# <<< Sivo 生成区";
    static constexpr std::string_view weight = "50";

    // The region's lines without markers: "term TAB code TAB 50" for every lexicon
    // entry with a typing code, then "text TAB code TAB 50" for every snippet.
    static std::vector<std::string> render(const std::vector<LexiconEntry>& lexicon,
                                           const std::vector<SnippetEntry>& snippets);

    // The file's new text with the region replaced (an empty block removes it).
    // A text without a region that gets no block comes back byte for byte.
    static std::string merge(const std::vector<std::string>& block, std::string_view text);
};

}  // namespace sivo
