#include "SettingsTestHome.h"

#include <fstream>
#include <sstream>

#include "core/prefs/KeyBindingRegistry.h"
#include "shell/enginehost/LexiconSync.h"

namespace sivo::testing {

SettingsTestHome::SettingsTestHome() {
    if (const char* home = ::getenv("HOME")) hadHome_ = true, previousHome_ = home;
    ::setenv("HOME", folder_.path().c_str(), 1);
    std::filesystem::create_directories(dataFolder());
    center_ = std::make_shared<LocalNotificationCenter>(loop);
    DistributedNotificationCenter::setShared(center_);
    for (const std::string& name :
         {std::string(LexiconSync::rimeConfigDidChange), KeyBindingRegistry::keyBindingsDidChange()})
        observers_.push_back(center_->addObserver(name, [this](const std::string& n) { posts_.push_back(n); }));
}

SettingsTestHome::~SettingsTestHome() {
    observers_.clear();
    DistributedNotificationCenter::setShared(nullptr);
    MeetingArchive::setShared(nullptr);
    if (hadHome_)
        ::setenv("HOME", previousHome_.c_str(), 1);
    else
        ::unsetenv("HOME");
}

void SettingsTestHome::write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string SettingsTestHome::read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<std::string> SettingsTestHome::posts() {
    loop.runUntilIdle();
    return posts_;
}

void RecordingMeetingArchive::deleteMeeting(const std::filesystem::path& f,
                                            std::function<void(Result<void>)> completion) {
    calls.push_back("delete " + f.string());
    const auto failure = deleteFailure;
    MainLoop::main().post([completion, failure] {
        if (failure)
            completion(*failure);
        else
            completion(Result<void>());
    });
}

}  // namespace sivo::testing
