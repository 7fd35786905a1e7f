#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/engineconfig/LexiconEntry.h"
#include "core/engineconfig/SnippetEntry.h"

namespace sivo {

// Field rules and headers of the user's text files (lexicon.txt, habits.txt,
// snippets.txt). In all three a line starting with "#" is a comment.
struct LexiconFile {
    // Makes a field safe for one TAB-separated line: every TAB and line break
    // (a CR LF pair counting as one) becomes a space, then spaces and tabs are
    // trimmed at both ends.
    static std::string phraseField(std::string_view field);

    // Whether a term (already through phraseField) survives saving: an empty
    // term, or one starting with "#" (a comment line), is not written.
    static bool isStorableTerm(std::string_view term);

    // The comment headers each file starts with; a new file is its header alone.
    static const std::string& lexiconHeader();
    static const std::string& habitsHeader();
    static const std::string& snippetsHeader();

    // A saved file: the header, then the body and one LF when the body is not empty.
    static std::string fileText(const std::string& header, std::string_view body);

    // Splits at every line break (LF, VT, FF, CR, CR LF, U+0085, U+2028, U+2029),
    // dropping empty lines.
    static std::vector<std::string> lines(std::string_view text);

    // The text of a file when it can be read and is UTF-8; empty otherwise.
    static std::string readText(const std::filesystem::path& file);

    // habits.txt: one habit per LF-separated line, trimmed of spaces and tabs
    // (and of the CR a CR LF file leaves), blank lines and comments skipped.
    static std::vector<std::string> parseHabits(std::string_view text);
    // One line per habit: a line break inside a habit becomes a space, so a habit
    // never splits into two; habits that come out blank are left out.
    static std::string serializeHabits(const std::vector<std::string>& habits);
};

// lexicon.txt: term TAB reading TAB note.
struct UserLexicon {
    static std::vector<LexiconEntry> parse(std::string_view text);
    // Missing, unreadable or non-UTF-8 files give an empty list.
    static std::vector<LexiconEntry> load(const std::filesystem::path& file);
    // Lines joined by LF, without a final LF.
    static std::string serialize(const std::vector<LexiconEntry>& entries);
};

// snippets.txt: code TAB text.
struct SnippetStore {
    static std::vector<SnippetEntry> parse(std::string_view text);
    static std::vector<SnippetEntry> load(const std::filesystem::path& file);
    static std::string serialize(const std::vector<SnippetEntry>& entries);
};

}  // namespace sivo
