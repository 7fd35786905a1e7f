#include "shell/enginehost/RimeConfigSyncReceiver.h"

#include <string>

#include "platform/ipc/DistributedNotificationCenter.h"
#include "shell/enginehost/EngineHost.h"
#include "shell/enginehost/LexiconSync.h"

namespace sivo {

RimeConfigSyncReceiver& RimeConfigSyncReceiver::shared() {
    static RimeConfigSyncReceiver* receiver = new RimeConfigSyncReceiver();  // lives for the process
    return *receiver;
}

void RimeConfigSyncReceiver::startObserving() {
    if (observation_.active()) return;
    observation_ = DistributedNotificationCenter::shared().addObserver(
        std::string(LexiconSync::rimeConfigDidChange),
        [](const std::string&) { RimeConfigSyncReceiver::shared().rimeConfigDidChange(); });
}

void RimeConfigSyncReceiver::rimeConfigDidChange() {
    if (pending_.isActive()) return;
    pending_ = MainLoop::main().postAfter(kQuietSeconds, [] {
        RimeConfigSyncReceiver::shared().pending_ = LoopHandle();
        EngineHost::shared().refreshEngineData();
    });
}

}  // namespace sivo
