#include "shell/enginehost/LexiconSync.h"

#include <cerrno>
#include <system_error>

#include "core/engineconfig/CustomPhraseBlock.h"
#include "core/engineconfig/LexiconFile.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/Paths.h"
#include "platform/base/SystemLog.h"
#include "platform/base/Text.h"

namespace sivo {

namespace fs = std::filesystem;

namespace {

// The user's files hold private words and phone numbers: owner only.
constexpr mode_t kUserFileMode = 0600;

Result<void> write(const std::string& header, std::string_view body, const fs::path& file) {
    std::error_code error;
    paths::ensurePrivateFolder(file.parent_path(), error);  // a failure shows in the write
    error = AtomicFile::write(file, LexiconFile::fileText(header, body), kUserFileMode);
    if (error) return Error{"lexicon", error.value(), "无法保存 " + file.filename().string() + "：" + error.message()};
    return {};
}

void writeIfAbsent(const std::string& header, const fs::path& file) {
    std::error_code error;
    if (fs::symlink_status(file, error).type() != fs::file_type::not_found) return;
    AtomicFile::write(file, header, kUserFileMode);
}

}  // namespace

fs::path LexiconSync::lexiconFile() { return paths::dataFolder() / "lexicon.txt"; }
fs::path LexiconSync::habitsFile() { return paths::dataFolder() / "habits.txt"; }
fs::path LexiconSync::snippetsFile() { return paths::dataFolder() / "snippets.txt"; }

std::vector<LexiconEntry> LexiconSync::loadLexicon() { return UserLexicon::load(lexiconFile()); }

std::vector<std::string> LexiconSync::loadHabits() {
    return LexiconFile::parseHabits(LexiconFile::readText(habitsFile()));
}

std::vector<SnippetEntry> LexiconSync::loadSnippets() { return SnippetStore::load(snippetsFile()); }

Result<void> LexiconSync::saveLexicon(const std::vector<LexiconEntry>& entries) {
    return write(LexiconFile::lexiconHeader(), UserLexicon::serialize(entries), lexiconFile());
}

Result<void> LexiconSync::saveHabits(const std::vector<std::string>& habits) {
    return write(LexiconFile::habitsHeader(), LexiconFile::serializeHabits(habits), habitsFile());
}

Result<void> LexiconSync::saveSnippets(const std::vector<SnippetEntry>& entries) {
    return write(LexiconFile::snippetsHeader(), SnippetStore::serialize(entries), snippetsFile());
}

void LexiconSync::ensureTemplates() {
    std::error_code error;
    paths::ensurePrivateFolder(paths::dataFolder(), error);
    writeIfAbsent(LexiconFile::lexiconHeader(), lexiconFile());
    writeIfAbsent(LexiconFile::snippetsHeader(), snippetsFile());
    writeIfAbsent(LexiconFile::habitsHeader(), habitsFile());
}

bool LexiconSync::syncCustomPhrase(const fs::path& rimeDir) {
    const fs::path file = rimeDir / "custom_phrase.txt";
    std::error_code readError;
    std::string current;
    if (auto bytes = AtomicFile::read(file, readError)) {
        if (!text::isValidUtf8(*bytes)) {
            // Rewriting it as if it were empty would throw away whatever it holds.
            SystemLog::write("Sivo: custom_phrase.txt 不是 UTF-8，保持原样");
            return false;
        }
        current = std::move(*bytes);
    } else if (readError.value() != ENOENT) {
        if (!AtomicFile::isRefusal(readError))
            SystemLog::write("Sivo: custom_phrase.txt 无法读取，保持原样: " + readError.message());
        return false;
    }

    auto block = CustomPhraseBlock::render(loadLexicon(), loadSnippets());
    std::string merged = CustomPhraseBlock::merge(block, current);
    if (merged == current) return false;
    if (auto error = AtomicFile::write(file, merged, kUserFileMode)) {
        SystemLog::write("Sivo: custom_phrase 托管区写入失败: " + error.message());
        return false;
    }
    return true;
}

}  // namespace sivo
