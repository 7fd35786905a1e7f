#include "shell/candidate/CandidateTheme.h"

#include <cmath>

#include "shell/candidate/CandidateFont.h"
#include "shell/candidate/CandidateTextCache.h"

namespace sivo {

double CandidateTheme::scrollCellUnit(const SivoTheme& theme) {
    return std::ceil(CandidateTextCache::layout("字字", CandidateFont::font(theme.candidateFontSize))->size().width);
}

}  // namespace sivo
