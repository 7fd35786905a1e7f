#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/meeting/MeetingRecord.h"

namespace sivo::testing {

// Meetings to show: minutes as the model writes them, a transcript, and records of
// meeting folders that hold them (made the way the archive makes its records).
struct SampleMeetings {
    // Weekly minutes: title, preamble, conclusions with a link, discussion, to-dos.
    static const std::string& weeklyMinutes();
    // Every block and inline kind the minutes' Markdown may use, links of every
    // scheme, raw HTML and an image among them; its headings are below "## ", so
    // all of it is the preamble.
    static const std::string& everyMarkdownKind();
    static const std::string& transcript();

    struct Options {
        std::optional<MeetingProcessingPhase> phase = MeetingProcessingPhase::completed;
        std::optional<std::string> duration = std::string("1:05:30");
        MeetingCaptureSelection capture = MeetingCaptureSelection::microphoneAndSystemAudio;
        // Local time "yyyy-MM-dd HH:mm".
        std::string startedAt = "2025-03-03 14:30";
    };
    // Writes "纪要.md" and "逐字稿.md" into `folder` (each only when given) and
    // returns the meeting's record.
    static MeetingRecord write(const std::filesystem::path& folder, const std::optional<std::string>& minutes,
                               const std::optional<std::string>& transcript, const Options& options);
    static MeetingRecord write(const std::filesystem::path& folder, const std::optional<std::string>& minutes,
                               const std::optional<std::string>& transcript) {
        return write(folder, minutes, transcript, Options());
    }
};

}  // namespace sivo::testing
