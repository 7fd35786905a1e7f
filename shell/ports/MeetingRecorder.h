#pragma once

#include <memory>
#include <string>

namespace sivo {

// The meeting recorder as the input menu sees it. The meeting subsystem installs
// the working recorder with setShared(); this base is always idle.
class MeetingRecorder {
public:
    virtual ~MeetingRecorder() = default;
    virtual std::string menuTitle() const { return "开始会议录音…"; }
    virtual void toggle() {}
    virtual void openFolder() {}

    static MeetingRecorder& shared() { return *slot(); }
    static void setShared(std::shared_ptr<MeetingRecorder> recorder) { slot() = std::move(recorder); }

private:
    static std::shared_ptr<MeetingRecorder>& slot() {
        static std::shared_ptr<MeetingRecorder> instance = std::make_shared<MeetingRecorder>();
        return instance;
    }
};

}  // namespace sivo
