#pragma once

#include <memory>

namespace sivo {

// The meeting's global hot key. The meeting subsystem installs the working centre
// with setShared(); this base registers nothing.
class MeetingHotkeyCenter {
public:
    virtual ~MeetingHotkeyCenter() = default;
    virtual void start() {}

    static MeetingHotkeyCenter& shared() { return *slot(); }
    static void setShared(std::shared_ptr<MeetingHotkeyCenter> center) { slot() = std::move(center); }

private:
    static std::shared_ptr<MeetingHotkeyCenter>& slot() {
        static std::shared_ptr<MeetingHotkeyCenter> instance = std::make_shared<MeetingHotkeyCenter>();
        return instance;
    }
};

}  // namespace sivo
