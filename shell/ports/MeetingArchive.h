#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include "core/meeting/MeetingRecord.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Result.h"
#include "shell/ports/PortSlot.h"

namespace sivo {

// The meeting archive as the settings program uses it: the list of meetings and
// the commands the settings process's processing queue carries out on one. The
// meeting subsystem installs the working archive with setShared(); this base has
// no meetings, ignores the commands and refuses deletions.
class MeetingArchive : public SharedPort<MeetingArchive> {
public:
    virtual ~MeetingArchive() = default;

    // Every meeting, newest first.
    virtual std::vector<MeetingRecord> list() { return {}; }
    // Started without waiting; outcomes land in the meeting's manifest.
    virtual void retry(const std::filesystem::path& folder) { (void)folder; }
    virtual void regenerate(const std::filesystem::path& folder) { (void)folder; }
    virtual void retranscribe(const std::filesystem::path& folder) { (void)folder; }
    // Picks up every meeting that is neither done nor failed for good, among them
    // those parked until a sign-in; started without waiting.
    virtual void resumePending() {}
    // Removes the whole folder; `completion` runs once on the main loop.
    virtual void deleteMeeting(const std::filesystem::path& folder, std::function<void(Result<void>)> completion) {
        (void)folder;
        MainLoop::main().post([completion = std::move(completion)] {
            if (completion) completion(Error{"meeting", 0, "会议处理队列不可用"});
        });
    }
};

}  // namespace sivo
