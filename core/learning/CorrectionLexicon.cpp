#include "core/learning/CorrectionLexicon.h"

#include <unicode/uchar.h>

#include "core/engineconfig/LexiconFile.h"
#include "platform/base/Text.h"

namespace sivo {
namespace {

bool containsControl(const std::string& field) {
    for (char32_t c : text::toCodePoints(field)) {
        if (u_charType(static_cast<UChar32>(c)) == U_CONTROL_CHAR) return true;
    }
    return false;
}

bool canonicallyContains(const std::string& text, const std::string& part) {
    return text::nfd(text).find(text::nfd(part)) != std::string::npos;
}

}  // namespace

bool CorrectionLexicon::merge(const Learned& learned, std::vector<LexiconEntry>& lexicon) {
    // The file writer would rewrite or drop anything else, so learn only what
    // it keeps as it is.
    std::string term = LexiconFile::phraseField(learned.newWord);
    std::string old = LexiconFile::phraseField(learned.old);
    std::string reading = LexiconFile::phraseField(learned.reading);
    if (!LexiconFile::isStorableTerm(term)) return false;
    if (containsControl(term) || containsControl(old) || containsControl(reading)) return false;

    const std::string quoted = "『" + old + "』";
    for (auto& entry : lexicon) {
        if (!text::canonicallyEqual(entry.term, term)) continue;
        bool changed = false;
        if (entry.reading.empty() && !reading.empty()) {
            entry.reading = reading;
            changed = true;
        }
        if (!canonicallyContains(entry.note, quoted)) {
            changed = true;
            if (entry.note.empty()) {
                entry.note = noteMark + quoted;
            } else if (canonicallyContains(entry.note, noteMark)) {
                entry.note += quoted;
            } else {
                entry.note += std::string("；") + noteMark + quoted;
            }
        }
        return changed;
    }
    lexicon.push_back({term, reading, noteMark + quoted});
    return true;
}

}  // namespace sivo
