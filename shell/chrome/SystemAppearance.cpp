#include "shell/chrome/SystemAppearance.h"

#include "platform/ipc/DistributedNotificationCenter.h"
#include "platform/ipc/GlobalDefaults.h"
#include "platform/base/MainLoop.h"
#include "platform/ui/WindowServer.h"
#include "core/prefs/DebugTrace.h"

namespace sivo {

Appearance SystemAppearance::system() {
    const auto style = GlobalDefaults::string("AppleInterfaceStyle");
    return style && *style == "Dark" ? Appearance::dark : Appearance::light;
}

std::string SystemAppearance::name(Appearance appearance) {
    return appearance == Appearance::dark ? "NSAppearanceNameDarkAqua" : "NSAppearanceNameAqua";
}

void SystemAppearance::apply() {
    const Appearance pinned = system();
    auto& server = WindowServer::shared();
    DebugTrace::log("外观 系统=" + name(pinned) + " 进程=" + name(server.appearance()) + " → 钉 " + name(pinned));
    server.setAppearance(pinned);
}

SystemAppearance::Receiver& SystemAppearance::receiver() {
    static Receiver* instance = new Receiver();  // lives for the process
    return *instance;
}

void SystemAppearance::Receiver::systemAppearanceDidChange() {
    MainLoop::main().post([] { SystemAppearance::apply(); });
}

void SystemAppearance::Receiver::startObserving() {
    if (observation_.active()) return;
    observation_ = DistributedNotificationCenter::shared().addObserver(
        kNotification, [](const std::string&) { SystemAppearance::receiver().systemAppearanceDidChange(); });
}

}  // namespace sivo
