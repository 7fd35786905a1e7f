#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/meeting/MeetingManifest.h"
#include "core/meeting/MeetingRecord.h"
#include "shell/meeting/MeetingFolderLayout.h"
#include "shell/ports/MeetingArchive.h"

namespace sivo {

// The meetings under the meetings root as records for the settings program's
// archive, read afresh from the folders on every list; the commands go to the
// program's processing queue. Folders of the old layout (a start time for a
// name, transcript and minutes at the root, no meeting.json) gain a manifest
// the first time they are listed. Main thread only.
class MeetingFolderArchive final : public MeetingArchive {
public:
    explicit MeetingFolderArchive(std::filesystem::path meetingsRoot = MeetingFolderLayout::meetingsRoot());

    // Every readable meeting folder, newest first; meetings that started at the
    // same time keep the order of the listing. Never fails: an unreadable root
    // is an empty archive, and nothing is created.
    std::vector<MeetingRecord> list() override;
    void retry(const std::filesystem::path& folder) override;
    void resumePending() override;
    void regenerate(const std::filesystem::path& folder) override;
    void retranscribe(const std::filesystem::path& folder) override;
    void deleteMeeting(const std::filesystem::path& folder, std::function<void(Result<void>)> completion) override;

    // The record of one meeting folder, or nothing when it is none.
    static std::optional<MeetingRecord> record(const std::filesystem::path& folder);
    // Writes the manifest of an old-layout folder; nothing for any other folder or
    // when the manifest cannot be written (the next listing tries again).
    static std::optional<MeetingManifest> migrateLegacy(const std::filesystem::path& folder);
    // The time on the transcript header line "- <name>：yyyy-MM-dd HH:mm:ss".
    static std::optional<SystemTime> metadataDate(std::string_view name, const std::optional<std::string>& text);
    // The minutes' title unless it is missing, empty or the generic "会议纪要".
    static std::optional<std::string> usableTitle(const std::optional<std::string>& title);
    // The spoken text of a transcript: what follows the speaker label of each line.
    static std::string transcriptExcerpt(std::string_view transcript);

    static constexpr std::size_t excerptLimit = 1600;  // characters
    static constexpr const char* titleDatePattern = "M月d日 HH:mm";
    static constexpr const char* metadataDatePattern = "yyyy-MM-dd HH:mm:ss";

private:
    std::filesystem::path root_;
};

}  // namespace sivo
