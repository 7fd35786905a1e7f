#pragma once

#include <string>
#include <vector>

#include "core/engineconfig/LexiconEntry.h"
#include "core/transform/HostAppProfile.h"
#include "core/transform/TransformLanguage.h"

namespace sivo {

// Everything a language-model transform knows besides its text.
struct TransformContext {
    std::string precedingText;  // text before the caret; the system leaves it empty
    std::vector<LexiconEntry> lexicon;
    std::vector<std::string> habits;
    TransformLanguage primaryLanguage = TransformLanguage::simplifiedChinese();
    TransformLanguage secondaryLanguage = TransformLanguage::english();
    HostAppProfile host = HostAppProfile::defaultProfile();

    bool operator==(const TransformContext&) const = default;
};

}  // namespace sivo
