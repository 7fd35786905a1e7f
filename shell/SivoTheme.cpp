#include "shell/SivoTheme.h"

#include <cmath>

#include "shell/CandidateFont.h"
#include "shell/CandidateTextCache.h"

namespace sivo {

double SivoTheme::scrollCellUnit() const {
    return std::ceil(CandidateTextCache::layout("字字", CandidateFont::font(candidateFontSize))->size().width);
}

}  // namespace sivo
