#pragma once

#include <memory>
#include <string>

#include "platform/graphics/TextLayout.h"

namespace sivo {

// The laid-out texts of the candidate window's recent refreshes. The window
// rebuilds its views and packs its grid on every key, but the labels, the arrows,
// the cell unit and most candidates come back the same; shaping them anew would
// cost more than all the rest of the layout. Main thread only.
class CandidateTextCache {
public:
    CandidateTextCache() = delete;
    // The layout of `text` in `font`, shared with every other user of the same pair.
    static std::shared_ptr<const TextLayout> layout(const std::string& text, const Font& font);
    static void clear();
    static constexpr std::size_t capacity = 1024;
};

}  // namespace sivo
