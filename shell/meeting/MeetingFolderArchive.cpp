#include "shell/meeting/MeetingFolderArchive.h"

#include <algorithm>
#include <chrono>

#include "core/meeting/MeetingTranscript.h"
#include "platform/base/AtomicFile.h"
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

std::optional<std::string> readText(const fs::path& file) {
    std::error_code error;
    auto text = AtomicFile::read(file, error, kReadLimit);
    if (!text || !text::isValidUtf8(*text)) return std::nullopt;
    return text;
}

// The file at `name` in the active generation when it exists there, else at the
// meeting folder's root when it exists there.
std::optional<fs::path> chosenFile(const fs::path& folder, const std::optional<fs::path>& generation,
                                   const char* name) {
    std::error_code error;
    if (generation && fs::exists(*generation / name, error)) return *generation / name;
    if (fs::exists(folder / name, error)) return folder / name;
    return std::nullopt;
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

}  // namespace

MeetingFolderArchive::MeetingFolderArchive(fs::path meetingsRoot) : root_(std::move(meetingsRoot)) {}

std::vector<MeetingRecord> MeetingFolderArchive::list() {
    std::vector<MeetingRecord> records;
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
void MeetingFolderArchive::regenerate(const fs::path& folder) { MeetingProcessingQueue::shared().regenerate(folder); }
void MeetingFolderArchive::retranscribe(const fs::path& folder) {
    MeetingProcessingQueue::shared().retranscribe(folder);
}
void MeetingFolderArchive::deleteMeeting(const fs::path& folder, std::function<void(Result<void>)> completion) {
    MeetingProcessingQueue::shared().deleteMeeting(folder, std::move(completion));
}

std::optional<MeetingRecord> MeetingFolderArchive::record(const fs::path& folder) {
    // The entry itself, not what a link there points to.
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(folder, error))) return std::nullopt;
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
    record.transcriptURL = chosenFile(folder, generation, MeetingFolderLayout::transcriptFileName);
    record.noteURL = chosenFile(folder, generation, MeetingFolderLayout::minutesFileName);
    if (record.noteURL) {
        if (auto text = readText(*record.noteURL)) record.minutes.emplace(*text);
    }
    const auto title = usableTitle(record.minutes ? record.minutes->title() : std::nullopt);
    record.title = title ? *title : dates::formatLocal(record.startedAt, titleDatePattern);
    if (!record.minutes && record.transcriptURL) {
        if (auto text = readText(*record.transcriptURL)) {
            record.transcriptExcerpt = transcriptExcerpt(*text);
            if (text::graphemeCount(record.transcriptExcerpt) > excerptLimit)
                record.transcriptExcerpt = text::graphemePrefix(record.transcriptExcerpt, excerptLimit) + "…";
        }
    }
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
    std::error_code error;
    if (fs::exists(folder / MeetingFolderLayout::transcriptFileName, error))
        transcript = readText(folder / MeetingFolderLayout::transcriptFileName);
    const SystemTime start = metadataDate("开始", transcript).value_or(*named);
    const std::optional<SystemTime> end = metadataDate("结束", transcript);
    std::optional<std::int64_t> duration;
    if (end) {
        const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(*end - start).count();
        duration = std::max<std::int64_t>(milliseconds, 0);
    }
    std::optional<MeetingProcessingAttempt> attempt;
    if (fs::exists(folder / MeetingFolderLayout::minutesFileName, error)) {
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
    for (std::string_view line : lines(transcript)) {
        const std::size_t at = line.find(bracket);
        if (at == std::string_view::npos) continue;
        if (!first) excerpt += '\n';
        excerpt += line.substr(at + bracket.size());
        first = false;
    }
    return excerpt;
}

}  // namespace sivo
