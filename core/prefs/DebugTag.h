#pragma once

#include <string_view>

namespace sivo {

// The tags that begin the trace lines of a road (and the space after them). The two
// translate roads keep the short codes their lines have always had, so a trace
// still reads the same.
struct DebugTag {
    DebugTag() = delete;

    // The translate key's double tap that replaces an editable selection in place:
    // the input controller's gesture and the in-place translator.
    static constexpr std::string_view inPlaceTranslate = "S1 ";
    // The lookup card opened over a selection that cannot be replaced.
    static constexpr std::string_view lookupCard = "S4 ";
};

}  // namespace sivo
