#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/meeting/MeetingEnumerations.h"

namespace sivo::testing {

// Real meeting folders as the recorder and the processing queue leave them —
// meeting.json, stems, the minutes and transcript of a published generation — for
// the meeting archive to list in tests, render scenes and the sample tool.
struct SampleMeetingFolders {
    struct Sample {
        // Local time "yyyy-MM-dd HH:mm"; names the folder with `tag`.
        std::string startedAt = "2025-03-03 14:30";
        std::string tag = "0b5e2f0a";
        std::optional<MeetingProcessingPhase> phase = MeetingProcessingPhase::completed;
        std::optional<std::string> minutes;
        std::optional<std::string> transcript;
        std::optional<std::int64_t> durationMilliseconds = 3930000;
        MeetingCaptureSelection capture = MeetingCaptureSelection::microphoneAndSystemAudio;
        // Minutes and transcript in "generations/000001" (the active generation),
        // else at the folder's root.
        bool published = true;
        // Stem files listed in the manifest (so the meeting can be retranscribed).
        bool stems = true;
    };
    // Writes the folder under `root` and returns it.
    static std::filesystem::path write(const std::filesystem::path& root, const Sample& sample);

    // Minutes of a meeting: a title, a preamble, conclusions and `actions` to-dos.
    static std::string minutes(const std::string& title, int conclusions, int actions);

    // `count` meetings a day apart, newest first by name, cycling through every
    // phase, minutes with and without to-dos, a transcript alone and nothing yet.
    static std::vector<std::filesystem::path> writeArchive(const std::filesystem::path& root, int count);
};

}  // namespace sivo::testing
