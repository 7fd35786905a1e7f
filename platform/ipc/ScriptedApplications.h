#pragma once

#include "platform/base/ObserverList.h"
#include "platform/ipc/FrontApplicationSource.h"

namespace sivo {

// The session's applications kept in this process: the desktop tells this process
// nothing of them, so it knows what it is told; the scripted desktop of tests and
// tools launches, activates and ends them.
class ScriptedApplications final : public FrontApplicationSource {
public:
    std::vector<RunningApplication> runningApplications() const override { return running_; }
    std::optional<RunningApplication> frontmostApplication() const override;
    Subscription observeActivation(ActivationObserver observer) override;

    // Adds (or updates, by process identifier) a running application.
    void launch(RunningApplication application);
    // Makes a running application frontmost and tells the observers; false for an
    // unknown process.
    bool activate(std::int32_t processIdentifier);
    void terminate(std::int32_t processIdentifier);

private:
    std::vector<RunningApplication> running_;
    std::int32_t frontmost_ = 0;
    ObserverList<const RunningApplication&> observers_;
};

}  // namespace sivo
