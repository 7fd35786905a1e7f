#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "shell/meeting/MeetingFolderLayout.h"
#include "shell/meeting/MeetingProcessingQueue.h"
#include "shell/meeting/MeetingProcessingRun.h"

namespace sivo {

// The working processing queue of a program: one serial strand (its own thread)
// on which every operation runs one at a time, and at most one run per meeting
// folder, each with its cancellation token. A run leaves the strand while it
// waits on the gateway, a sleep or the main loop, so runs of different meetings
// interleave; sleeps are timers of the main loop (its virtual clock in tests).
//
// The two programs each run their own queue; they share nothing but the meeting
// folders, whose meeting.json is always rewritten whole.
class CloudMeetingProcessingQueue final : public MeetingProcessingQueue {
public:
    struct Options {
        std::filesystem::path meetingsRoot = MeetingFolderLayout::meetingsRoot();
        MeetingProcessingRun::Settings run = defaultRunSettings();
    };
    static MeetingProcessingRun::Settings defaultRunSettings();

    CloudMeetingProcessingQueue();
    explicit CloudMeetingProcessingQueue(Options options);
    // Cancels every run and ends the strand; replies that arrive later are dropped.
    ~CloudMeetingProcessingQueue() override;
    CloudMeetingProcessingQueue(const CloudMeetingProcessingQueue&) = delete;
    CloudMeetingProcessingQueue& operator=(const CloudMeetingProcessingQueue&) = delete;

    void enqueue(const std::filesystem::path& folder) override;
    void resumePending() override;
    void retry(const std::filesystem::path& folder) override;
    void regenerate(const std::filesystem::path& folder) override;
    void retranscribe(const std::filesystem::path& folder) override;
    // Only a direct child of the meetings root is removed; a link there is removed
    // itself, never followed.
    void deleteMeeting(const std::filesystem::path& folder, std::function<void(Result<void>)> completion) override;

    // Runs `then` on the main loop once no run is registered (the developer tool
    // waits for its runs this way).
    void whenIdle(std::function<void()> then);
    // Whether a run of the folder is registered. Waits for the strand.
    bool isProcessing(const std::filesystem::path& folder);

private:
    struct Core;
    std::unique_ptr<SerialQueue> queue_;
    std::shared_ptr<MeetingProcessingRun::Strand> strand_;
    std::shared_ptr<Core> core_;
};

}  // namespace sivo
