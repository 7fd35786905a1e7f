#pragma once

#include "shell/chrome/SivoTheme.h"

namespace sivo {

// Candidate-window measures derived from the theme.
struct CandidateTheme {
    // Width of one candidate grid cell's text area: two Han characters at the
    // candidate size, rounded up to a whole point; measured anew at every use.
    static double scrollCellUnit(const SivoTheme& theme);
};

}  // namespace sivo
