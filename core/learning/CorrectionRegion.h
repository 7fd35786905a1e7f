#pragma once

#include <optional>
#include <string>

namespace sivo {

// Cuts the user's edited region out of the text read back after a voice
// commit, and decides whether it is worth learning from.
struct CorrectionRegion {
    // The text between the first occurrence of `preContext` and the last
    // occurrence of `postContext` after it (an empty context does not anchor);
    // nullopt when a non-empty context is not found. Searches treat
    // canonically equivalent text as equal and match whole characters.
    static std::optional<std::string> locate(const std::string& readBack, const std::string& preContext,
                                             const std::string& postContext);

    // False for an empty text, no change, text only added before or after the
    // original, or a region far longer than the edit could have made.
    static bool isMeaningfulEdit(const std::string& original, const std::string& corrected);
};

}  // namespace sivo
