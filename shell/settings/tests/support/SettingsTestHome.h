#pragma once

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/MainLoop.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "shell/ports/MeetingArchive.h"
#include "testing/doubles/TempFolder.h"

namespace sivo::testing {

// A temporary home folder (HOME points at it for the test), a manual main loop and
// an in-process notification centre whose posts are recorded.
class SettingsTestHome {
public:
    SettingsTestHome();
    ~SettingsTestHome();

    std::filesystem::path dataFolder() const { return folder_.path() / "Library" / "Sivo"; }
    std::filesystem::path file(const std::string& name) const { return dataFolder() / name; }
    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;
    // Names posted so far (delivered on the loop).
    std::vector<std::string> posts();

    ManualMainLoop loop;

private:
    ScopedMainLoop scoped_{loop};
    TempFolder folder_;
    std::string previousHome_;
    bool hadHome_ = false;
    std::shared_ptr<LocalNotificationCenter> center_;
    std::vector<Subscription> observers_;
    std::vector<std::string> posts_;
};

// The meeting archive double: a scripted list and a record of the commands.
class RecordingMeetingArchive final : public MeetingArchive {
public:
    std::vector<MeetingRecord> meetings;
    std::vector<std::string> calls;  // "retry <folder>", ...
    std::optional<Error> deleteFailure;
    int listed = 0;

    std::vector<MeetingRecord> list() override {
        ++listed;
        return meetings;
    }
    void retry(const std::filesystem::path& f) override { calls.push_back("retry " + f.string()); }
    void regenerate(const std::filesystem::path& f) override { calls.push_back("regenerate " + f.string()); }
    void retranscribe(const std::filesystem::path& f) override { calls.push_back("retranscribe " + f.string()); }
    void resumePending() override { calls.push_back("resumePending"); }
    void deleteMeeting(const std::filesystem::path& f, std::function<void(Result<void>)> completion) override;
};

}  // namespace sivo::testing
