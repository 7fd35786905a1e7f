#include "shell/candidate/CandidateTheme.h"

#include <cmath>

#include "shell/candidate/CandidateFont.h"
#include "shell/candidate/CandidateTextCache.h"

namespace sivo {

double CandidateTheme::scrollCellUnit() const {
    return std::ceil(CandidateTextCache::layout("字字", CandidateFont::font(candidateFontSize))->size().width);
}

}  // namespace sivo
