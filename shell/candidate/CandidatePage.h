#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/RimeCandidateItem.h"
#include "engine/RimeContextSnapshot.h"

namespace sivo {

// One page of candidates as the candidate window shows it, taken from the engine's
// snapshot: what the views draw and nothing of the composition around it.
struct CandidatePage {
    struct Item {
        std::string label;  // the digit that picks it: "1", "2", ...
        RimeCandidateItem candidate;
        bool operator==(const Item&) const = default;
    };

    std::vector<Item> items;            // in engine order
    std::int64_t highlightedIndex = 0;  // within the page
    std::int64_t pageNumber = 0;        // 0 = the first page
    bool isLastPage = true;
    // The page size the engine is using (0 when it did not say).
    std::int64_t pageSize = 0;

    bool operator==(const CandidatePage&) const = default;

    bool hasPreviousPage() const { return pageNumber >= 1; }
    bool hasNextPage() const { return !isLastPage; }

    static CandidatePage from(const RimeContextSnapshot& snapshot);
};

}  // namespace sivo
