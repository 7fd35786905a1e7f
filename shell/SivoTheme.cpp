#include "shell/SivoTheme.h"

#include <cmath>

#include "shell/CandidateFont.h"

namespace sivo {

double SivoTheme::scrollCellUnit() const {
    return std::ceil(TextLayout("字字", CandidateFont::font(candidateFontSize)).size().width);
}

}  // namespace sivo
