#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/engineconfig/LexiconEntry.h"
#include "core/engineconfig/SnippetEntry.h"
#include "platform/base/Result.h"

namespace sivo {

// The user's lexicon, habits and snippets files in Library/Sivo, their templates,
// and their compile into the engine's custom phrases. Nothing is cached: every
// call reads the files again. The user's files are written 0600.
struct LexiconSync {
    // Posted by the settings program after it changed what the engine's
    // configuration is built from; the input method rewrites and redeploys.
    static constexpr std::string_view rimeConfigDidChange = "com.tolm.sivo.rimeConfigDidChange";

    static std::filesystem::path lexiconFile();   // Library/Sivo/lexicon.txt
    static std::filesystem::path habitsFile();    // Library/Sivo/habits.txt
    static std::filesystem::path snippetsFile();  // Library/Sivo/snippets.txt

    // Missing, unreadable or non-UTF-8 files read as empty lists.
    static std::vector<LexiconEntry> loadLexicon();
    static std::vector<std::string> loadHabits();
    static std::vector<SnippetEntry> loadSnippets();

    // Header plus the entries; the previous file stays when the write fails.
    static Result<void> saveLexicon(const std::vector<LexiconEntry>& entries);
    static Result<void> saveHabits(const std::vector<std::string>& habits);
    static Result<void> saveSnippets(const std::vector<SnippetEntry>& entries);

    // Creates each missing file from its template (its header); existing files,
    // whatever they hold, are never touched. Errors are ignored.
    static void ensureTemplates();

    // Compiles lexicon and snippets into the generated region of
    // custom_phrase.txt in `rimeDir`; true when the file was rewritten. A file
    // that exists but cannot be read, or is not UTF-8, is left alone (logged).
    static bool syncCustomPhrase(const std::filesystem::path& rimeDir);
};

}  // namespace sivo
