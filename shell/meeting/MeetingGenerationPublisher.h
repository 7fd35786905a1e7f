#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/meeting/MeetingManifest.h"
#include "platform/base/Result.h"

namespace sivo {

// A result generation that has just become the meeting's active one.
struct PublishedMeetingGeneration {
    std::int64_t number = 0;
    std::filesystem::path transcriptURL;  // 逐字稿.md in the numbered folder
    std::filesystem::path noteURL;        // 纪要.md in the numbered folder
    std::string resultSHA256;             // of the two texts (resultHash)

    bool operator==(const PublishedMeetingGeneration&) const = default;
};

// Publishes a meeting's transcript and minutes as a new numbered generation under
// "generations", never over an earlier one: both files are written into a
// staging folder that is renamed to its number only when whole, then meeting.json
// names it and the previously active generation is removed. A reader therefore
// sees the old result or the new one, never half of one.
struct MeetingGenerationPublisher {
    // Updates `manifest` (activeGeneration; the attempt's publishedGeneration, its
    // error cleared) and writes it. Fails with the file system's or the manifest's
    // error; on failure no new numbered folder remains and meeting.json still
    // names the previous generation (the caller re-reads it). Nothing is created
    // when the meeting folder itself is gone.
    static Result<PublishedMeetingGeneration> publish(std::string_view transcript, std::string_view note,
                                                      MeetingManifest& manifest, const std::filesystem::path& folder);

    // One more than both the largest numbered folder and the active generation;
    // nothing when that would not fit 64 bits.
    static std::optional<std::int64_t> nextGeneration(const std::filesystem::path& generations,
                                                      std::optional<std::int64_t> active);
    // SHA-256 over the transcript's bytes, one 0x00 byte and the minutes' bytes, in
    // lower-case hexadecimal.
    static std::string resultHash(std::string_view transcript, std::string_view note);
    // Renames a staging folder to its number, failing (EEXIST) when anything of
    // that name exists: a plain rename would silently replace an empty folder.
    static Result<void> moveIntoPlace(const std::filesystem::path& staging, const std::filesystem::path& final);
    // A whole name in the standard integer syntax ("+"/"-" and digits) that fits
    // 64 bits.
    static std::optional<std::int64_t> generationNumber(std::string_view name);
};

}  // namespace sivo
