#pragma once

#include <rime_api.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/RimeCandidateItem.h"

namespace sivo {

// A copy of a session's composition and current candidate page; it stays valid
// after the engine has freed its records and after the session has ended.
struct RimeContextSnapshot {
    std::string preedit;
    // Positions in the engine's preedit as the engine gives them: UTF-8 byte offsets.
    std::int64_t cursorByteOffset = 0;
    std::int64_t selectionStartByteOffset = 0;
    std::vector<RimeCandidateItem> candidates;  // the current page, in engine order
    std::int64_t pageNumber = 0;                // 0 = first page
    bool isLastPage = true;
    std::int64_t highlightedIndex = 0;  // within the page
    // The page size the engine is using (0 when it did not say); it can differ from
    // the preference while a new page size is still being deployed.
    std::int64_t pageSize = 0;
    // The same two positions in UTF-16 code units of `preedit`, for client ranges.
    std::int64_t cursorUtf16Offset = 0;
    std::int64_t selectionStartUtf16Offset = 0;

    bool operator==(const RimeContextSnapshot&) const = default;

    // No preedit, no candidates, first and last page.
    static const RimeContextSnapshot& empty();

    // The snapshot of an engine context, or nullopt when it holds no composition
    // (a length below 1 or no preedit).
    static std::optional<RimeContextSnapshot> fromEngine(const RimeContext& context);
    // A snapshot of a composition alone (no candidate page).
    static RimeContextSnapshot fromComposition(std::string_view preedit, std::int64_t cursorByteOffset,
                                               std::int64_t selectionStartByteOffset);
};

}  // namespace sivo
