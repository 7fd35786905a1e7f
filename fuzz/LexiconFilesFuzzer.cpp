// The user's lexicon.txt, habits.txt and snippets.txt: hand-edited, rewritten by
// the settings program and the correction learner.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "core/engineconfig/LexiconFile.h"

using namespace sivo;
using sivo::fuzz::shown;

namespace {

// A file read, saved and read again holds the same entries, and saving it once
// more writes the same text.
void checkFile(std::string_view text) {
    auto lexicon = UserLexicon::parse(text);
    std::string saved = UserLexicon::serialize(lexicon);
    FUZZ_CHECK(UserLexicon::parse(saved) == lexicon, "lexicon changed on save: " + shown(text));
    FUZZ_CHECK(UserLexicon::serialize(UserLexicon::parse(saved)) == saved, "lexicon text not stable: " + shown(text));
    FUZZ_CHECK(saved.size() <= text.size(), "lexicon grew on save: " + shown(text));

    auto snippets = SnippetStore::parse(text);
    std::string savedSnippets = SnippetStore::serialize(snippets);
    FUZZ_CHECK(SnippetStore::parse(savedSnippets) == snippets, "snippets changed on save: " + shown(text));
    FUZZ_CHECK(SnippetStore::serialize(SnippetStore::parse(savedSnippets)) == savedSnippets,
               "snippets text not stable: " + shown(text));

    auto habits = LexiconFile::parseHabits(text);
    std::string savedHabits = LexiconFile::serializeHabits(habits);
    auto habitsAgain = LexiconFile::parseHabits(savedHabits);
    FUZZ_CHECK(habitsAgain.size() <= habits.size(), "habits multiplied on save: " + shown(text));
    // A habit whose cleaned line starts with "#" reads back as a comment, so the
    // text settles only after the second save.
    std::string savedAgain = LexiconFile::serializeHabits(habitsAgain);
    FUZZ_CHECK(LexiconFile::serializeHabits(LexiconFile::parseHabits(savedAgain)) == savedAgain,
               "habits text not stable: " + shown(text));

    // The header comes back as comments only.
    FUZZ_CHECK(UserLexicon::parse(LexiconFile::fileText(LexiconFile::lexiconHeader(), saved)) == lexicon,
               "the header is read as entries");
    FUZZ_CHECK(SnippetStore::parse(LexiconFile::fileText(LexiconFile::snippetsHeader(), savedSnippets)) == snippets,
               "the snippets header is read as entries");
}

// Entries as the program makes them (any text in any field) are saved so that
// every storable one reads back as its cleaned form, one line each.
void checkEntries(FuzzedDataProvider& provider) {
    std::vector<LexiconEntry> entries;
    std::vector<LexiconEntry> expected;
    std::vector<std::string> habits;
    while (provider.remaining_bytes() > 0) {
        LexiconEntry entry{provider.ConsumeRandomLengthString(40), provider.ConsumeRandomLengthString(40),
                           provider.ConsumeRandomLengthString(40)};
        LexiconEntry cleaned{LexiconFile::phraseField(entry.term), LexiconFile::phraseField(entry.reading),
                             LexiconFile::phraseField(entry.note)};
        if (LexiconFile::isStorableTerm(cleaned.term)) expected.push_back(cleaned);
        habits.push_back(entry.note);
        entries.push_back(std::move(entry));
    }
    std::string saved = UserLexicon::serialize(entries);
    auto read = UserLexicon::parse(saved);
    FUZZ_CHECK(read == expected, "entries lost or changed: " + shown(saved));

    // A habit with a line break inside stays one habit.
    std::string savedHabits = LexiconFile::serializeHabits(habits);
    std::size_t nonBlank = 0;
    for (const auto& habit : habits)
        if (!LexiconFile::serializeHabits({habit}).empty()) ++nonBlank;
    FUZZ_CHECK(LexiconFile::lines(savedHabits).size() == nonBlank, "a habit split or vanished: " + shown(savedHabits));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1) {
        checkFile(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    } else {
        FuzzedDataProvider provider(data + 1, size - 1);
        checkEntries(provider);
    }
    return 0;
}
