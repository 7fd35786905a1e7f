#include "shell/enginehost/KeyboardConfigSync.h"

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>

#include "core/engineconfig/CandidateLayout.h"
#include "core/engineconfig/FuzzyPinyin.h"
#include "core/engineconfig/KeyboardPreferences.h"
#include "core/engineconfig/SlashPunctuationPatch.h"
#include "core/engineconfig/TipsKeyPatch.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/Paths.h"
#include "platform/base/SystemLog.h"
#include "platform/base/Text.h"

namespace sivo {

namespace fs = std::filesystem;

namespace {

enum class ReadOutcome { text, missing, unusable };

// A patch file's text. A file that exists but cannot be read or is not UTF-8 is
// `unusable`: writing our blocks over it as if it were empty would lose the
// user's settings in it.
ReadOutcome readPatchFile(const fs::path& file, std::string& text) {
    std::error_code error;
    auto bytes = AtomicFile::read(file, error);
    if (!bytes) {
        if (error.value() == ENOENT) return ReadOutcome::missing;
        if (!AtomicFile::isRefusal(error))
            SystemLog::write("Sivo: " + file.filename().string() + " 无法读取，保持原样: " + error.message());
        return ReadOutcome::unusable;
    }
    if (!text::isValidUtf8(*bytes)) {
        SystemLog::write("Sivo: " + file.filename().string() + " 不是 UTF-8，保持原样");
        return ReadOutcome::unusable;
    }
    text = std::move(*bytes);
    return ReadOutcome::text;
}

}  // namespace

bool KeyboardConfigSync::sync(const fs::path& rimeDir, const PreferencesStore& store) {
    const fs::path file = rimeDir / "default.custom.yaml";
    std::string current;
    if (readPatchFile(file, current) == ReadOutcome::unusable) return syncWanxiangCustom(rimeDir, store);

    // Each merge puts its block right under "patch:", so the page size ends up first.
    std::string merged =
        KeyboardPreferences::candidateLayout(store).merged(KeyboardPreferences::layout(store).merged(current));
    if (merged == current) return syncWanxiangCustom(rimeDir, store);

    std::error_code error;
    if (paths::ensurePrivateFolder(rimeDir, error)) error = AtomicFile::write(file, merged);
    if (error) {
        SystemLog::write("Sivo: default.custom.yaml 托管区块写入失败: " + error.message());
        return syncWanxiangCustom(rimeDir, store);
    }
    syncWanxiangCustom(rimeDir, store);
    return true;
}

bool KeyboardConfigSync::syncWanxiangCustom(const fs::path& rimeDir, const PreferencesStore& store) {
    const fs::path file = rimeDir / "wanxiang.custom.yaml";
    std::string current;
    // The program never creates the scheme's patch file.
    if (readPatchFile(file, current) != ReadOutcome::text) return false;

    std::string schemaText;
    std::optional<std::string> schema;
    if (readPatchFile(rimeDir / "wanxiang.schema.yaml", schemaText) == ReadOutcome::text)
        schema = std::move(schemaText);

    std::string text = CandidateLayout::strippingSchemaOverride(current);
    if (schema)
        if (auto initials = SlashPunctuationPatch::readInitials(*schema))
            text = SlashPunctuationPatch::merged(*initials, text);
    text = TipsKeyPatch::merged(text);

    // The first time the scheme's own fuzzy rules are met, they become the
    // user's selection; a stored value, even an empty one, is never reseeded.
    auto stored = store.string(KeyboardPreferences::fuzzyPinyinKey);
    if (!stored && FuzzyPinyin::usesWanxiangFuzzy(text)) {
        std::string seeded = FuzzyPinyin::wanxiangFullSet().storageValue();
        if (store.set(KeyboardPreferences::fuzzyPinyinKey, seeded)) stored = seeded;
    }
    FuzzyPinyin fuzzy = FuzzyPinyin::fromStorageValue(stored.value_or(""));
    std::vector<FuzzyPinyin::Entry> schemaEntries;
    if (schema)
        if (auto entries = FuzzyPinyin::algebraEntries(*schema)) schemaEntries = std::move(*entries);
    text = fuzzy.merged(text, schemaEntries);

    if (text == current) return false;
    if (auto error = AtomicFile::write(file, text)) {
        SystemLog::write("Sivo: wanxiang.custom.yaml 托管区块写入失败: " + error.message());
        return false;
    }
    return true;
}

}  // namespace sivo
