#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/RimeCandidateItem.h"
#include "engine/RimeContextSnapshot.h"
#include "shell/candidate/CandidateTheme.h"

namespace sivo {

// One candidate placed in the expanded grid.
struct CandidateScrollItem {
    std::int64_t globalIndex = 0;  // position in the composition's whole candidate list
    RimeCandidateItem candidate;
    std::int64_t span = 1;  // grid cells taken in its row

    bool operator==(const CandidateScrollItem&) const = default;
};

// The expanded grid: the composition's candidates packed greedily into rows of
// fixed-width cells, the row holding the highlight, and the lookups the keys use
// (digits pick in the current row, letter rows label the three rows below it).
struct CandidateScrollData {
    std::vector<std::vector<CandidateScrollItem>> rows;
    std::int64_t currentRow = 0;
    std::int64_t highlightedGlobal = 0;
    std::int64_t columns = 0;
    bool hasMore = false;

    bool operator==(const CandidateScrollData&) const = default;

    // "QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM".
    static const std::array<std::string, 3>& letterRows();

    static std::vector<std::vector<CandidateScrollItem>> pack(const std::vector<RimeCandidateItem>& candidates,
                                                              std::int64_t columns, const CandidateTheme& theme);
    static std::int64_t span(const RimeCandidateItem& candidate, const CandidateTheme& theme);

    // The column count of the grid for a snapshot: the candidates on its page, and on
    // the last page (which is short of a full page) the page size. The engine's own
    // page size wins over the preference, so that global indices stay right while a
    // new page size is still being deployed.
    static std::int64_t columnsFor(const RimeContextSnapshot& snapshot, std::int64_t preferencePageSize);

    std::optional<std::string> keyLabel(std::int64_t row, std::int64_t index) const;
    std::optional<std::int64_t> globalIndexForLetter(char32_t letter) const;
    std::optional<std::int64_t> globalIndexForDigit(std::int64_t digit) const;
    std::optional<std::int64_t> rowIndexContaining(std::int64_t globalIndex) const;
    std::optional<std::int64_t> neighbor(std::int64_t globalIndex, std::int64_t rowDelta) const;
};

}  // namespace sivo
