#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/meeting/MeetingEnumerations.h"
#include "platform/base/Dates.h"
#include "platform/base/Result.h"
#include "platform/base/Uuid.h"

namespace sivo {

// One finished audio file of a meeting.
struct MeetingStem {
    MeetingAudioSource source = MeetingAudioSource::microphone;
    std::string fileName;
    std::int64_t sampleRate = 0;
    std::int64_t channels = 0;
    std::int64_t byteCount = 0;
    std::string sha256;  // 64 lower-case hexadecimal digits

    bool operator==(const MeetingStem&) const = default;
};

// One run of a meeting through cloud transcription and minutes. Its id also
// names the attempt's work folder.
struct MeetingProcessingAttempt {
    Uuid id;
    MeetingProcessingPhase phase = MeetingProcessingPhase::preparingAudio;
    std::optional<std::string> cloudJobID;
    std::optional<std::string> resultHash;
    std::optional<std::int64_t> publishedGeneration;
    std::optional<std::string> error;
    std::optional<SystemTime> retryAfter;

    bool operator==(const MeetingProcessingAttempt&) const = default;
};

// The whole persistent state of one meeting, stored as meeting.json in its folder.
class MeetingManifest {
public:
    static constexpr int currentVersion = 2;

    MeetingManifest(Uuid id, MeetingCaptureSelection captureSelection, SystemTime startedAt,
                    std::optional<SystemTime> endedAt, std::optional<std::int64_t> durationMilliseconds,
                    std::vector<MeetingStem> stems, std::optional<MeetingProcessingAttempt> processing,
                    std::optional<std::int64_t> activeGeneration,
                    std::map<MeetingAudioSource, std::int64_t> captureDiscontinuities, bool legacyWithoutRecording);

    int version() const { return version_; }
    const Uuid& id() const { return id_; }
    MeetingCaptureSelection captureSelection() const { return captureSelection_; }
    SystemTime startedAt() const { return startedAt_; }

    std::optional<SystemTime> endedAt;
    std::optional<std::int64_t> durationMilliseconds;
    std::vector<MeetingStem> stems;
    std::optional<MeetingProcessingAttempt> processing;
    std::optional<std::int64_t> activeGeneration;
    std::map<MeetingAudioSource, std::int64_t> captureDiscontinuities;
    bool legacyWithoutRecording = false;

    // The first stem of the source, if any.
    std::optional<MeetingStem> stem(MeetingAudioSource source) const;

    // The text of meeting.json: pretty-printed, keys sorted, dates in whole
    // seconds UTC, UUIDs in upper case.
    std::string encode() const;
    // Fails as a whole on anything malformed; unknown members are ignored and
    // the older "mode" stands in for a missing "captureSelection".
    static Result<MeetingManifest> decode(std::string_view json);

    bool operator==(const MeetingManifest&) const = default;

private:
    int version_ = currentVersion;
    Uuid id_;
    MeetingCaptureSelection captureSelection_;
    SystemTime startedAt_;
};

}  // namespace sivo
