#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "platform/base/Dates.h"
#include "platform/base/Uuid.h"

namespace sivo {

// Where meetings live and what every entry of a meeting folder is called. Both
// programs work on these folders; their names are the only contract between them.
//
//   <meetingsRoot>/<yyyy-MM-dd HHmmss>-<first 8 of the id>/
//     meeting.json                 the manifest (MeetingManifestStore)
//     麦克风.m4a, 电脑声音.m4a      the stems
//     generations/000001/          published transcript and minutes
//     .work/<attempt id>/          capture files and intermediate audio of one attempt
struct MeetingFolderLayout {
    static constexpr const char* manifestFileName = "meeting.json";
    static constexpr const char* workFolderName = ".work";
    static constexpr const char* microphoneCapture = "microphone.caf";
    static constexpr const char* systemAudioCapture = "system-audio.caf";
    static constexpr const char* echoCancelledPCM = "microphone-aec.caf";
    static constexpr const char* echoCancelledM4A = "microphone-aec.m4a";
    static constexpr const char* microphoneRetry = "microphone-retry.caf";
    static constexpr const char* systemAudioRetry = "system-audio-retry.caf";
    static constexpr const char* generationsFolderName = "generations";
    static constexpr const char* transcriptFileName = "逐字稿.md";
    static constexpr const char* minutesFileName = "纪要.md";
    // The pattern of folder names, in the current time zone.
    static constexpr const char* folderDatePattern = "yyyy-MM-dd HHmmss";

    // ~/Library/Sivo/Meetings, computed once per process; not created.
    static const std::filesystem::path& meetingsRoot();

    // The start time as folder names carry it ("2026-03-01 093000").
    static std::string folderDate(SystemTime start);
    // A legacy folder's name read back as its start time.
    static std::optional<SystemTime> parseFolderDate(const std::string& text);
    // "<folderDate>-<first 8 characters of the id, lower case>".
    static std::string folderName(SystemTime start, const Uuid& meetingID);

    // <folder>/.work/<attempt id in lower case>.
    static std::filesystem::path workFolder(const std::filesystem::path& meetingFolder, const Uuid& attemptID);
    // "generations/%06d" below the meeting folder.
    static std::filesystem::path generationFolder(const std::filesystem::path& meetingFolder, std::int64_t generation);

    // Creates `folder` and every missing folder above it, each private (0700):
    // recordings are nobody else's business.
    static bool createPrivateFolders(const std::filesystem::path& folder, std::error_code& error);

    // Whether a folder of meetings (the root or one meeting's) is the user's alone
    // and may be read: a real folder, not a link, that the user owns. One open to
    // others is tightened to 0700 first; one that another user owns, or that stays
    // writable by others, is logged and must be skipped: its files could be
    // anyone's, and processing uploads them on the user's account.
    static bool isUsersOwn(const std::filesystem::path& folder);
};

}  // namespace sivo
