#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cloud/MeetingJobClient.h"
#include "core/meeting/MeetingManifest.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Result.h"
#include "platform/base/SerialQueue.h"
#include "shell/meeting/MeetingGenerationPublisher.h"

namespace sivo {

// One run of the processing queue over one meeting folder: either the whole
// processing (cloud job, transcript, minutes, publication, acknowledgement) or
// the regeneration of the minutes from the published transcript.
//
// A run works on the queue's strand: its file work runs there directly, and it
// leaves the strand only to wait (a job call on the network workers, a sleep on
// the main loop's clock, the lexicon and the language model on the main loop),
// coming back to the strand with the outcome. Runs of different folders
// therefore interleave at every wait. The folder's meeting.json is the only
// state: the run writes its phase there before every step, so that a later run
// knows from the file alone where to go on.
class MeetingProcessingRun : public std::enable_shared_from_this<MeetingProcessingRun> {
public:
    // Posts onto the queue's serial queue while it lives; afterwards posts are
    // dropped, so a late reply never reaches a queue that is gone.
    class Strand {
    public:
        explicit Strand(SerialQueue& queue) : queue_(&queue) {}
        void async(std::function<void()> task);
        void close();

    private:
        std::mutex lock_;
        SerialQueue* queue_;
    };

    enum class Kind { process, regenerate };

    struct Settings {
        // Tries of every job call.
        int attempts = 4;
        // Makes the stems from the capture files of a recording whose preparation
        // failed (its manifest updated and saved).
        std::function<Result<void>(const std::filesystem::path& folder, MeetingManifest& manifest)> prepareRecording;
        // Told the length of every sleep, on the strand.
        std::function<void(double seconds)> onSleep;
    };

    // `onEnd` runs on the strand when the run is over.
    MeetingProcessingRun(Kind kind, std::filesystem::path folder, std::shared_ptr<Strand> strand, Settings settings,
                         std::function<void(const std::shared_ptr<MeetingProcessingRun>&)> onEnd);

    const std::filesystem::path& folder() const { return folder_; }

    // Strand only.
    void start();
    // Cancels the run: a transfer in flight ends, a sleep ends at once, and the run
    // stops at its next wait.
    void interrupt();

    // Records a failure in the folder's meeting.json (read afresh) and flashes the
    // failure chip; nothing when the file cannot be read.
    static void markFailure(const std::filesystem::path& folder, const Error& error,
                            bool preservingPublishedGeneration = false);
    // The phase a failure leaves the meeting in.
    static MeetingProcessingPhase phaseFor(const Error& error, bool preservingPublishedGeneration);
    // Whether a failed job call is worth another try.
    static bool isPassing(const Error& error);
    // .work/<attempt> below an existing meeting folder; the meeting folder itself
    // is never created (the other program may have just deleted it).
    static Result<std::filesystem::path> makeWorkFolder(const std::filesystem::path& folder, const Uuid& attempt);

    static constexpr double firstPollDelay = 2.0;
    static constexpr double pollGrowth = 1.35;
    static constexpr double longestPollDelay = 10.0;
    static constexpr double firstRetryDelay = 1.0;
    static constexpr double longestRetryDelay = 8.0;

private:
    struct UploadTrack {
        MeetingAudioSource source;
        std::filesystem::path file;
        MeetingJobClient::TrackDeclaration declaration;
    };
    struct SleepTimer;

    template <class T>
    using Then = std::function<void(Result<T>)>;

    // Waits.
    template <class T>
    void onNetwork(std::function<Result<T>(const CancellationToken&)> work, Then<T> then);
    template <class T>
    void retrying(int attempts, double delay, std::function<Result<T>(const CancellationToken&)> work, Then<T> then);
    void sleep(double seconds, Then<void> then);
    void summarize(std::string transcript, Then<std::string> then);

    // The processing run, step by step.
    void process();
    void acknowledgeOnly();
    Result<std::vector<UploadTrack>> prepareTracks(bool& folderGone);
    Result<std::filesystem::path> ensureCleanMicrophone(const std::filesystem::path& work);
    void continueWithJob(const MeetingJobClient::Job& job);
    void upload(std::size_t track);
    void commit();
    void wait(const MeetingJobClient::Job& job);
    void waitUntilTerminal(MeetingJobClient::Job job, double delay, Then<MeetingJobClient::Job> then);
    void fetchResult();
    void writeMinutes(std::string transcript, std::string resultHash);
    void publishAndAcknowledge(const std::string& transcript, const std::string& minutes, std::string resultHash);

    // The regeneration run.
    void regenerate();

    void savePhase(MeetingProcessingPhase phase);
    void finish();
    void fail(const Error& error, bool preservingPublishedGeneration = false);
    void end();

    const Kind kind_;
    const std::filesystem::path folder_;
    const std::shared_ptr<Strand> strand_;
    const Settings settings_;
    std::function<void(const std::shared_ptr<MeetingProcessingRun>&)> onEnd_;
    CancellationSource cancel_;
    std::weak_ptr<SleepTimer> sleeping_;  // held by the main loop while it runs
    bool ended_ = false;

    std::optional<MeetingManifest> manifest_;  // the run's working copy, read once
    std::vector<UploadTrack> tracks_;
    std::string jobID_;
};

}  // namespace sivo
