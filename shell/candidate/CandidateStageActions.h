#pragma once

#include <cstdint>
#include <functional>

namespace sivo {

// What the candidate window's controls do: set once by the window's owner and
// shared by every view built from then on. An absent action makes the control do
// nothing.
struct CandidateStageActions {
    std::function<void(std::int64_t index)> onSelect;         // a candidate of the strip, by its index on the page
    std::function<void()> onPageUp;                           // the strip's "‹", and one row up in the grid
    std::function<void()> onPageDown;                         // the strip's "›", and one row down in the grid
    std::function<void(std::int64_t global)> onSelectGlobal;  // a candidate of the grid, by its global index
    std::function<void()> onToggleScroll;                     // the expand bud and the grid's collapse chevron
};

}  // namespace sivo
