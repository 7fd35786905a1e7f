#include "shell/meeting/MeetingFolderArchive.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "core/meeting/MeetingTranscript.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/RegularFile.h"
#include "platform/base/SystemLog.h"
#include "platform/base/Text.h"
#include "platform/base/Uuid.h"
#include "shell/meeting/MeetingManifestStore.h"
#include "shell/meeting/MeetingProcessingQueue.h"

namespace sivo {
namespace {

namespace fs = std::filesystem;

// A transcript of a long meeting runs to megabytes; only a file of our own
// size is read.
constexpr std::size_t kReadLimit = 64u << 20;

// Files below a meeting folder are read without following a link: a link or
// anything but a regular file counts as missing.
std::optional<std::string> readText(const fs::path& folder, const fs::path& relative) {
    std::error_code error;
    auto text = AtomicFile::readBelow(folder, relative, error, kReadLimit);
    if (!text || !text::isValidUtf8(*text)) return std::nullopt;
    return text;
}

// A file chosen for a record: where it is, and its text when it reads as UTF-8.
struct Chosen {
    std::optional<fs::path> url;
    std::optional<std::string> text;
};

// The file at `name` in the active generation when anything is there, else at
// the meeting folder's root when anything is there. With `read`, its text too:
// the file is opened instead of looked up first, which saves a call per file on
// a list that runs on the main thread.
bool isMissing(const std::error_code& error) {
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory ||
           error == std::errc::too_many_symbolic_link_levels || error == std::errc::no_such_device ||
           error == std::errc::is_a_directory;
}

// Whether `relative` below `folder` is a regular file reached without a link.
bool isRegularBelow(const fs::path& folder, const fs::path& relative) {
    const int fd = RegularFile::openBelow(folder, relative);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

Chosen chosenFile(const fs::path& folder, const std::optional<fs::path>& generation, const char* name, bool read) {
    for (const fs::path& place : {generation ? *generation : fs::path(), folder}) {
        if (place.empty()) continue;
        const fs::path file = place / name;
        const fs::path relative = file.lexically_relative(folder);
        if (!read) {
            if (isRegularBelow(folder, relative)) return {file, std::nullopt};
            continue;
        }
        std::error_code error;
        auto text = AtomicFile::readBelow(folder, relative, error, kReadLimit);
        if (!text && isMissing(error)) continue;
        if (text && !text::isValidUtf8(*text)) text.reset();
        return {file, std::move(text)};
    }
    return {};
}

// The text split at line feeds, empty lines dropped.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> kept;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        if (end > at) kept.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return kept;
}

// The spoken text of a transcript, cut to the archive's length with "…" when
// longer. Lines are taken only until the cut is known: the clusters before the
// end of a prefix are those of the whole text, so a long transcript costs no
// more than its first part.
std::string cappedExcerpt(std::string_view transcript) {
    static constexpr std::string_view bracket = "】";
    constexpr std::size_t limit = MeetingFolderArchive::excerptLimit;
    std::string excerpt;
    // A cluster holds at least one byte: below this many bytes nothing is cut.
    std::size_t checkAt = limit + 1;
    bool first = true;
    for (std::size_t from = 0; from < transcript.size();) {
        const std::size_t end = std::min(transcript.find('\n', from), transcript.size());
        const std::string_view line = transcript.substr(from, end - from);
        from = end + 1;
        const std::size_t at = line.find(bracket);
        if (at == std::string_view::npos) continue;
        if (!first) excerpt += '\n';
        excerpt += line.substr(at + bracket.size());
        first = false;
        if (excerpt.size() < checkAt) continue;
        if (auto cut = text::graphemeCut(excerpt, limit)) {
            excerpt.resize(*cut);
            return excerpt + "…";
        }
        checkAt = excerpt.size() * 2;
    }
    if (auto cut = text::graphemeCut(excerpt, limit)) {
        excerpt.resize(*cut);
        excerpt += "…";
    }
    return excerpt;
}

}  // namespace

MeetingFolderArchive::MeetingFolderArchive(fs::path meetingsRoot) : root_(std::move(meetingsRoot)) {}

std::vector<MeetingRecord> MeetingFolderArchive::list() {
    std::vector<MeetingRecord> records;
    if (!MeetingFolderLayout::isUsersOwn(root_)) return records;
    std::error_code error;
    for (fs::directory_iterator it(root_, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().starts_with(".")) continue;
        if (auto made = record(it->path())) records.push_back(std::move(*made));
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const MeetingRecord& a, const MeetingRecord& b) { return a.startedAt > b.startedAt; });
    return records;
}

void MeetingFolderArchive::retry(const fs::path& folder) { MeetingProcessingQueue::shared().retry(folder); }
void MeetingFolderArchive::resumePending() { MeetingProcessingQueue::shared().resumePending(); }
void MeetingFolderArchive::regenerate(const fs::path& folder) { MeetingProcessingQueue::shared().regenerate(folder); }
void MeetingFolderArchive::retranscribe(const fs::path& folder) {
    MeetingProcessingQueue::shared().retranscribe(folder);
}
void MeetingFolderArchive::deleteMeeting(const fs::path& folder, std::function<void(Result<void>)> completion) {
    MeetingProcessingQueue::shared().deleteMeeting(folder, std::move(completion));
}

std::optional<MeetingRecord> MeetingFolderArchive::record(const fs::path& folder) {
    // The entry itself, not what a link there points to, and only the user's own.
    if (!MeetingFolderLayout::isUsersOwn(folder)) return std::nullopt;
    std::optional<MeetingManifest> manifest;
    if (auto loaded = MeetingManifestStore::load(folder)) {
        manifest = std::move(*loaded);
    } else {
        manifest = migrateLegacy(folder);
    }
    if (!manifest) return std::nullopt;

    MeetingRecord record;
    record.folder = folder;
    record.startedAt = manifest->startedAt();
    record.captureSelection = manifest->captureSelection();
    if (manifest->durationMilliseconds) record.duration = MeetingTranscript::duration(*manifest->durationMilliseconds);
    std::optional<fs::path> generation;
    if (manifest->activeGeneration)
        generation = MeetingFolderLayout::generationFolder(folder, *manifest->activeGeneration);
    Chosen note = chosenFile(folder, generation, MeetingFolderLayout::minutesFileName, true);
    record.noteURL = note.url;
    if (note.text) record.minutes.emplace(*note.text);
    // The transcript is read only for a meeting without minutes, for its excerpt.
    Chosen transcript = chosenFile(folder, generation, MeetingFolderLayout::transcriptFileName, !record.minutes);
    record.transcriptURL = transcript.url;
    const auto title = usableTitle(record.minutes ? record.minutes->title() : std::nullopt);
    record.title = title ? *title : dates::formatLocal(record.startedAt, titleDatePattern);
    if (transcript.text) record.transcriptExcerpt = cappedExcerpt(*transcript.text);
    record.searchIndex = record.title + "\n";
    if (record.minutes) record.searchIndex += record.minutes->plainText() + "\n";
    record.searchIndex += record.transcriptExcerpt;
    if (manifest->processing) record.processingPhase = manifest->processing->phase;
    record.canRegenerate = manifest->activeGeneration.has_value();
    record.canRetranscribe = !manifest->stems.empty() && !manifest->legacyWithoutRecording;
    return record;
}

std::optional<MeetingManifest> MeetingFolderArchive::migrateLegacy(const fs::path& folder) {
    const auto named = MeetingFolderLayout::parseFolderDate(folder.filename().string());
    if (!named) return std::nullopt;
    std::optional<std::string> transcript;
    if (isRegularBelow(folder, MeetingFolderLayout::transcriptFileName))
        transcript = readText(folder, MeetingFolderLayout::transcriptFileName);
    const SystemTime start = metadataDate("开始", transcript).value_or(*named);
    const std::optional<SystemTime> end = metadataDate("结束", transcript);
    std::optional<std::int64_t> duration;
    if (end) {
        const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(*end - start).count();
        duration = std::max<std::int64_t>(milliseconds, 0);
    }
    std::optional<MeetingProcessingAttempt> attempt;
    if (isRegularBelow(folder, MeetingFolderLayout::minutesFileName)) {
        attempt = MeetingProcessingAttempt{};
        attempt->id = Uuid::random();
        attempt->phase = MeetingProcessingPhase::completed;
    }
    MeetingManifest manifest(Uuid::random(), MeetingCaptureSelection::microphoneAndSystemAudio, start, end, duration,
                             {}, attempt, std::nullopt, {}, true);
    if (auto saved = MeetingManifestStore::save(manifest, folder); !saved) {
        SystemLog::write("Sivo meeting: 旧档案 manifest 迁移失败：" + saved.error().message);
        return std::nullopt;
    }
    return manifest;
}

std::optional<SystemTime> MeetingFolderArchive::metadataDate(std::string_view name,
                                                             const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::string prefix = "- " + std::string(name) + "：";
    for (std::string_view line : lines(*text)) {
        if (!line.starts_with(prefix)) continue;
        return dates::parseLocal(text::trimWhitespace(line.substr(prefix.size())), metadataDatePattern);
    }
    return std::nullopt;
}

std::optional<std::string> MeetingFolderArchive::usableTitle(const std::optional<std::string>& title) {
    if (!title || title->empty() || *title == "会议纪要") return std::nullopt;
    return title;
}

std::string MeetingFolderArchive::transcriptExcerpt(std::string_view transcript) {
    static constexpr std::string_view bracket = "】";
    std::string excerpt;
    bool first = true;
    for (std::size_t from = 0; from < transcript.size();) {
        const std::size_t end = std::min(transcript.find('\n', from), transcript.size());
        const std::string_view line = transcript.substr(from, end - from);
        from = end + 1;
        const std::size_t at = line.find(bracket);
        if (at == std::string_view::npos) continue;
        if (!first) excerpt += '\n';
        excerpt += line.substr(at + bracket.size());
        first = false;
    }
    return excerpt;
}

}  // namespace sivo
