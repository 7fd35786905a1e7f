#pragma once

#include "platform/base/MainLoop.h"
#include "platform/base/Subscription.h"

namespace sivo {

// Receives the engine-configuration notification of the settings program and
// refreshes the engine's data. A burst of notifications (the settings program
// posts one per saved file) becomes one refresh after a short quiet spell, and a
// refresh waits for a deployment that still runs instead of tearing it down.
class RimeConfigSyncReceiver {
public:
    static RimeConfigSyncReceiver& shared();

    // Observes the notification on the shared notification centre (once).
    void startObserving();
    // The handler: schedules one refresh on the main loop and returns.
    void rimeConfigDidChange();

    bool refreshPending() const { return pending_.isActive(); }

    // How long a burst may take before the refresh runs.
    static constexpr double kQuietSeconds = 0.3;

private:
    Subscription observation_;
    LoopHandle pending_;
};

}  // namespace sivo
