#include "shell/app/DesktopServices.h"

#include <memory>

#include "platform/audio/AudioHardware.h"
#include "platform/audio/PulseAudioHardware.h"
#include "platform/desktop/Accessibility.h"
#include "platform/desktop/AccessibilityTrust.h"
#include "platform/desktop/InputRouter.h"
#include "platform/desktop/KeyInjector.h"
#include "platform/desktop/LocalAccessibilityTrust.h"
#include "platform/desktop/LocalHotKeyBackend.h"
#include "platform/desktop/ScriptedAccessibility.h"
#include "platform/desktop/ScriptedEventStream.h"
#include "platform/desktop/ScriptedKeyInjector.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "platform/ipc/LocalPasteboard.h"
#include "platform/ipc/Pasteboard.h"
#include "platform/ipc/ScriptedApplications.h"
#include "platform/ipc/Workspace.h"

namespace sivo {

void installDesktop(DesktopKind kind) {
    Pasteboard::setShared(std::make_shared<LocalPasteboard>());
    Accessibility::setShared(std::make_shared<ScriptedAccessibility>());
    AccessibilityTrust::setShared(std::make_shared<LocalAccessibilityTrust>());
    InputRouter::setShared(
        InputRouter::make(std::make_shared<ScriptedEventStream>(), std::make_shared<LocalHotKeyBackend>()));
    KeyInjector::setShared(std::make_shared<ScriptedKeyInjector>());
    Workspace::setShared(std::make_shared<Workspace>(std::make_shared<ScriptedApplications>()));

    MainLoop& loop = DistributedNotificationCenter::mainLoopOfTheMoment();
    switch (kind) {
        case DesktopKind::scripted:
            DistributedNotificationCenter::setShared(std::make_shared<LocalNotificationCenter>(loop));
            AudioHardware::setShared(nullptr);
            break;
        case DesktopKind::session:
            DistributedNotificationCenter::setShared(std::make_shared<DBusNotificationCenter>(loop));
            AudioHardware::setShared(std::make_shared<PulseAudioHardware>());
            break;
    }
}

}  // namespace sivo
