#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "core/meeting/MeetingEnumerations.h"

namespace sivo {

// A speaker as the cloud's speaker separation numbered it within one track.
struct MeetingSpeaker {
    MeetingAudioSource source = MeetingAudioSource::microphone;
    std::int64_t diarizationID = 0;

    bool operator==(const MeetingSpeaker&) const = default;
};

// One recognised line of a track, times in milliseconds from the start of the
// recording.
class MeetingTranscriptSegment {
public:
    // Times are normalised: the start is not below 0, and the end is not below
    // the start it ends up with.
    MeetingTranscriptSegment(MeetingAudioSource source, std::optional<std::int64_t> speakerID,
                             std::int64_t startMilliseconds, std::int64_t endMilliseconds, std::string text);

    // Takes the fields as given; reading a segment back does not normalise.
    static MeetingTranscriptSegment unnormalised(MeetingAudioSource source, std::optional<std::int64_t> speakerID,
                                                 std::int64_t startMilliseconds, std::int64_t endMilliseconds,
                                                 std::string text);

    MeetingAudioSource source() const { return source_; }
    const std::optional<std::int64_t>& speakerID() const { return speakerID_; }
    std::int64_t startMilliseconds() const { return startMilliseconds_; }
    std::int64_t endMilliseconds() const { return endMilliseconds_; }
    const std::string& text() const { return text_; }

    bool operator==(const MeetingTranscriptSegment&) const = default;

private:
    MeetingTranscriptSegment() = default;

    MeetingAudioSource source_ = MeetingAudioSource::microphone;
    std::optional<std::int64_t> speakerID_;
    std::int64_t startMilliseconds_ = 0;
    std::int64_t endMilliseconds_ = 0;
    std::string text_;
};

// JSON forms keyed by the field names; "speakerID" is left out when absent and
// may be missing or null when read. Reading throws on a missing or mistyped key.
void to_json(nlohmann::json& json, const MeetingSpeaker& speaker);
void from_json(const nlohmann::json& json, MeetingSpeaker& speaker);
void to_json(nlohmann::json& json, const MeetingTranscriptSegment& segment);
MeetingTranscriptSegment segmentFromJson(const nlohmann::json& json);

}  // namespace sivo

template <>
struct std::hash<sivo::MeetingSpeaker> {
    std::size_t operator()(const sivo::MeetingSpeaker& speaker) const noexcept;
};
