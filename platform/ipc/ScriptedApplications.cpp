#include "platform/ipc/ScriptedApplications.h"

#include <algorithm>

namespace sivo {

std::optional<RunningApplication> ScriptedApplications::frontmostApplication() const {
    for (const auto& app : running_)
        if (frontmost_ != 0 && app.processIdentifier == frontmost_) return app;
    return std::nullopt;
}

void ScriptedApplications::launch(RunningApplication application) {
    for (auto& app : running_) {
        if (app.processIdentifier == application.processIdentifier) {
            app = std::move(application);
            return;
        }
    }
    running_.push_back(std::move(application));
}

bool ScriptedApplications::activate(std::int32_t processIdentifier) {
    auto app = std::find_if(running_.begin(), running_.end(),
                            [&](const RunningApplication& a) { return a.processIdentifier == processIdentifier; });
    if (app == running_.end()) return false;
    frontmost_ = processIdentifier;
    const RunningApplication activated = *app;
    observers_.notify(activated);
    return true;
}

void ScriptedApplications::terminate(std::int32_t processIdentifier) {
    std::erase_if(running_, [&](const RunningApplication& a) { return a.processIdentifier == processIdentifier; });
    if (frontmost_ == processIdentifier) frontmost_ = 0;
}

Subscription ScriptedApplications::observeActivation(ActivationObserver observer) {
    return observers_.add(std::move(observer));
}

}  // namespace sivo
