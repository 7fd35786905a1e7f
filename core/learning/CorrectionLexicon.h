#pragma once

#include <string>
#include <vector>

#include "core/engineconfig/LexiconEntry.h"

namespace sivo {

// Records a word learned from a user's correction in the lexicon, keeping the
// forms speech recognition misheard it as in the entry's note.
struct CorrectionLexicon {
    struct Learned {
        std::string old;      // what speech recognition produced
        std::string newWord;  // what the user wrote instead
        std::string reading;  // its Latin reading; may be empty

        bool operator==(const Learned&) const = default;
    };

    // "often misrecognised by voice as"
    static constexpr const char* noteMark = "语音常误识别为";

    // Adds the word or amends its first entry; returns whether the list
    // changed. Fields are made safe for the lexicon file first, and a word the
    // file would not keep (empty, a comment, control characters) is refused.
    static bool merge(const Learned& learned, std::vector<LexiconEntry>& lexicon);
};

}  // namespace sivo
