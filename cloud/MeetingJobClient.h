#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/MeetingJobRecords.h"
#include "core/meeting/MeetingEnumerations.h"
#include "core/transform/AsyncCompletion.h"
#include "platform/base/Result.h"
#include "platform/base/Uuid.h"

namespace sivo {

// The gateway's meeting-job resource: create a transcription job, get a
// pre-signed upload grant per track, upload each track straight to storage,
// commit, read the status, fetch the result, ask for a retry, acknowledge.
// Keeps no state and never retries; the processing queue does both.
//
// Every call follows AsyncCompletion.h; the *Blocking forms do the same work on
// the calling thread (worker threads only). Failures: GatewayError for a missing
// token (401 "未登录 Sivo 账号") and for statuses 401 and 402; MeetingJobError
// for other statuses, replies that are not HTTP or do not decode, and refused
// job identifiers or upload grants; transport errors unchanged.
class MeetingJobClient {
public:
    using TrackDeclaration = MeetingJobRecords::TrackDeclaration;
    using State = MeetingJobRecords::State;
    using TrackState = MeetingJobRecords::TrackState;
    using Job = MeetingJobRecords::Job;
    using UploadAuthorization = MeetingJobRecords::UploadAuthorization;
    using ResultTrack = MeetingJobRecords::ResultTrack;
    using JobResult = MeetingJobRecords::JobResult;

    static constexpr std::string_view collectionPath = "v1/meeting-jobs";
    static constexpr double requestTimeoutSeconds = 30;
    static constexpr double uploadTimeoutSeconds = 1800;
    // Overall deadlines: a job request is a small JSON exchange; a stem upload may
    // take long on a slow line, but not four hours.
    static constexpr double requestDeadlineSeconds = 120;
    static constexpr double uploadDeadlineSeconds = 4 * 3600;

    static void create(Uuid meetingID, Uuid attemptID, MeetingMode mode, std::vector<TrackDeclaration> tracks,
                       CancellationToken cancel, Completion<Job> completion);
    static void uploadAuthorization(std::string jobID, MeetingAudioSource source, CancellationToken cancel,
                                    Completion<UploadAuthorization> completion);
    // Streams the file to the grant's address with the grant's method (PUT only)
    // and exactly the grant's headers; the account token is never sent.
    static void upload(std::filesystem::path file, UploadAuthorization grant, CancellationToken cancel,
                       Completion<void> completion);
    static void commit(std::string jobID, CancellationToken cancel, Completion<Job> completion);
    static void status(std::string jobID, CancellationToken cancel, Completion<Job> completion);
    static void result(std::string jobID, CancellationToken cancel, Completion<JobResult> completion);
    static void retry(std::string jobID, CancellationToken cancel, Completion<Job> completion);
    static void acknowledge(std::string jobID, std::string resultHash, CancellationToken cancel,
                            Completion<void> completion);

    static Result<Job> createBlocking(const Uuid& meetingID, const Uuid& attemptID, MeetingMode mode,
                                      const std::vector<TrackDeclaration>& tracks,
                                      const CancellationToken& cancel = {});
    static Result<UploadAuthorization> uploadAuthorizationBlocking(std::string_view jobID, MeetingAudioSource source,
                                                                   const CancellationToken& cancel = {});
    static Result<void> uploadBlocking(const std::filesystem::path& file, const UploadAuthorization& grant,
                                       const CancellationToken& cancel = {});
    static Result<Job> commitBlocking(std::string_view jobID, const CancellationToken& cancel = {});
    static Result<Job> statusBlocking(std::string_view jobID, const CancellationToken& cancel = {});
    static Result<JobResult> resultBlocking(std::string_view jobID, const CancellationToken& cancel = {});
    static Result<Job> retryBlocking(std::string_view jobID, const CancellationToken& cancel = {});
    static Result<void> acknowledgeBlocking(std::string_view jobID, std::string_view resultHash,
                                            const CancellationToken& cancel = {});

    // "v1/meeting-jobs/" and the job id as one path segment: every byte but the
    // unreserved ones percent-encoded, so an id can never reach another path.
    // Nothing for "", "." and "..", which name no job.
    static std::optional<std::string> jobPath(std::string_view jobID);
    static std::string percentEncodedSegment(std::string_view text);
};

}  // namespace sivo
