#pragma once

#include <string>

namespace sivo {

// One word of the user's lexicon.
struct LexiconEntry {
    std::string term;     // the word, never empty in the file
    std::string reading;  // pinyin, may hold spaces and apostrophes; empty when absent
    std::string note;     // free note; empty when absent

    bool operator==(const LexiconEntry&) const = default;
};

}  // namespace sivo
