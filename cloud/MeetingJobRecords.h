#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/JSONValue.h"
#include "core/meeting/MeetingEnumerations.h"
#include "platform/base/Result.h"
#include "platform/base/Uuid.h"

namespace sivo {

// The failure of a meeting job call that is not a sign-in or balance problem
// (those are GatewayError). `statusCode` is the reply's HTTP status, 0 when no
// status was involved; the processing queue tells final failures from passing
// ones by it. As an Error it has domain "meetingJob", the status as code and the
// message alone.
struct MeetingJobError {
    static constexpr std::string_view errorDomain = "meetingJob";
    std::int64_t statusCode = 0;
    std::string message;

    const std::string& errorDescription() const { return message; }
    const std::string& description() const { return message; }
    bool operator==(const MeetingJobError&) const = default;
    Error toError() const;
    static std::optional<MeetingJobError> from(const Error& error);
};

// What crosses the wire in the meeting job exchange. MeetingJobClient names the
// records its callers see (MeetingJobClient::Job and so on); the bodies it sends
// and the acknowledgement it reads stay here.
//
// Encoding writes every field under its key, in the order listed, never null.
// Decoding reads by key and ignores unknown keys; a required key that is
// missing, null or of another JSON type makes the whole reply undecodable; an
// optional key may be missing or null. Integers must be whole JSON numbers that
// fit 64 bits; UUIDs are written in upper case.
namespace MeetingJobRecords {

// One audio track the job will receive.
struct TrackDeclaration {
    MeetingAudioSource source = MeetingAudioSource::microphone;
    std::string contentType;
    std::int64_t contentLength = 0;
    std::string sha256;
    double declaredDurationSeconds = 0;
    bool transcribe = true;
    bool operator==(const TrackDeclaration&) const = default;
};

// The job's state on the gateway; raw values match case-sensitively.
enum class State { awaitingUpload, queued, transcribing, ready, cleaning, cleaned, failed };
std::string_view rawValue(State state);
std::optional<State> stateFromRawValue(std::string_view raw);

struct TrackState {
    MeetingAudioSource source = MeetingAudioSource::microphone;
    std::string state;  // the gateway's free text, not a State
    std::optional<double> actualAudioSeconds;
    bool operator==(const TrackState&) const = default;
};

struct Job {
    std::string id;
    MeetingMode mode = MeetingMode::onsite;
    State state = State::awaitingUpload;
    std::optional<std::string> resultHash;
    std::optional<std::string> errorCode;
    bool retryable = false;
    std::int64_t expiresAt = 0;  // stored, never interpreted
    std::vector<TrackState> tracks;
    bool operator==(const Job&) const = default;
};

// The grant for one pre-signed upload.
struct UploadAuthorization {
    std::string url;
    std::string method;
    std::map<std::string, std::string> headers;
    std::int64_t expiresAt = 0;
    bool operator==(const UploadAuthorization&) const = default;
};

struct ResultTrack {
    MeetingAudioSource source = MeetingAudioSource::microphone;
    JSONValue result;  // the transcription engine's own shape; may be null
    bool operator==(const ResultTrack&) const = default;
};

// The finished job's transcription, one result per track.
struct JobResult {
    std::string id;
    std::string resultHash;
    std::vector<ResultTrack> tracks;
    bool operator==(const JobResult&) const = default;
};

// Bodies the job client sends.
struct CreateBody {
    Uuid clientMeetingID;
    Uuid attemptID;
    MeetingMode mode = MeetingMode::onsite;
    std::vector<TrackDeclaration> tracks;
};
struct AckBody {
    std::string resultHash;
};
struct EmptyBody {};
// The acknowledgement's reply; its flag is required but not looked at.
struct Acknowledgement {
    bool ok = false;
};

// Compact JSON objects. Fail (nothing to send) for a duration that is not a
// finite number or text that is not UTF-8.
Result<std::string> encode(const TrackDeclaration& track);
Result<std::string> encode(const CreateBody& body);
Result<std::string> encode(const AckBody& body);
Result<std::string> encode(const EmptyBody& body);

// The reply bytes as one of the received records. The error's message says
// which key failed; callers put it after their own prefix.
template <class T>
Result<T> decode(std::string_view bytes);
template <>
Result<Job> decode<Job>(std::string_view bytes);
template <>
Result<UploadAuthorization> decode<UploadAuthorization>(std::string_view bytes);
template <>
Result<JobResult> decode<JobResult>(std::string_view bytes);
template <>
Result<Acknowledgement> decode<Acknowledgement>(std::string_view bytes);

// Whether a text is an absolute URL the platform would accept: a scheme,
// then only printable ASCII that needs no escaping, with valid escapes.
bool isValidURL(std::string_view text);

}  // namespace MeetingJobRecords

}  // namespace sivo
