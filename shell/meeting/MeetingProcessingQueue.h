#pragma once

#include <filesystem>
#include <functional>

#include "cloud/MeetingJobClient.h"
#include "core/meeting/MeetingManifest.h"
#include "core/meeting/MeetingTranscript.h"
#include "platform/base/Result.h"
#include "shell/ports/PortSlot.h"

namespace sivo {

// Turns a recorded meeting folder into published minutes. The recorder hands it
// every prepared folder and has it resume unfinished ones when it comes up; the
// settings program's archive drives it too. This base does nothing: the working
// queue (CloudMeetingProcessingQueue) is installed with setShared()
// (tests install doubles the same way).
class MeetingProcessingQueue : public SharedPort<MeetingProcessingQueue> {
public:
    virtual ~MeetingProcessingQueue() = default;

    // Starts processing `folder` unless a run for it is going already.
    virtual void enqueue(const std::filesystem::path& folder) { (void)folder; }
    // Enqueues every meeting under the meetings root whose processing is unfinished.
    virtual void resumePending() {}

    // The archive's commands. None reports back: what they do lands in the
    // meeting's manifest.
    // Clears the last failure and starts a run.
    virtual void retry(const std::filesystem::path& folder) { (void)folder; }
    // Writes the minutes again from the published transcript, as a new generation.
    virtual void regenerate(const std::filesystem::path& folder) { (void)folder; }
    // Starts a new attempt from the stems: a new cloud job, transcript and minutes.
    virtual void retranscribe(const std::filesystem::path& folder) { (void)folder; }
    // Stops the folder's run and removes the meeting folder; `completion` runs
    // once on the main loop.
    virtual void deleteMeeting(const std::filesystem::path& folder, std::function<void(Result<void>)> completion);

    // The meeting's transcript from the cloud job's result: every sentence of
    // every track, in result order. Fails with 422 "录音中没有识别到可用语音"
    // when nothing usable was recognised.
    static Result<MeetingTranscript> transcript(const MeetingJobClient::JobResult& result,
                                                const MeetingManifest& manifest);
};

}  // namespace sivo
