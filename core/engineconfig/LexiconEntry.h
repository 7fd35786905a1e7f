#pragma once

#include <optional>
#include <string>

namespace sivo {

// One word of the user's lexicon.
struct LexiconEntry {
    std::string term;     // the word, never empty in the file
    std::string reading;  // pinyin, may hold spaces and apostrophes; empty when absent
    std::string note;     // free note; empty when absent

    // The engine code of the entry: the reading lower-cased, without white space
    // and apostrophes, when what is left is one or more ASCII letters; nothing
    // otherwise (no reading, tone marks, digits, curly quotes).
    std::optional<std::string> typingCode() const;

    bool operator==(const LexiconEntry&) const = default;
};

}  // namespace sivo
