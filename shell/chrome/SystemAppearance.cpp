#include "shell/chrome/SystemAppearance.h"

#include "core/prefs/DebugTrace.h"
#include "platform/base/MainLoop.h"
#include "platform/ipc/DesktopColorScheme.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "platform/ipc/GlobalDefaults.h"
#include "platform/ui/WindowServer.h"

namespace sivo {

Appearance SystemAppearance::system() {
    if (const auto style = GlobalDefaults::string("AppleInterfaceStyle"))
        return *style == "Dark" ? Appearance::dark : Appearance::light;
    return receiver().desktopPrefersDark() ? Appearance::dark : Appearance::light;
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
    MainLoop::main().post([] {
        SystemAppearance::apply();
        SystemAppearance::receiver().observers_.notify();
    });
}

void SystemAppearance::Receiver::startObserving() {
    if (observation_.active()) return;
    observation_ = DistributedNotificationCenter::shared().addObserver(
        kNotification, [](const std::string&) { SystemAppearance::receiver().systemAppearanceDidChange(); });
    desktop_ = std::make_unique<DesktopColorScheme>([] { SystemAppearance::receiver().systemAppearanceDidChange(); });
}

void SystemAppearance::Receiver::stopObserving() {
    observation_.reset();
    desktop_.reset();
}

bool SystemAppearance::Receiver::desktopPrefersDark() const {
    return desktop_ && desktop_->scheme() == DesktopColorScheme::Scheme::preferDark;
}

Subscription SystemAppearance::Receiver::addObserver(std::function<void()> observer) {
    return observers_.add(std::move(observer));
}

}  // namespace sivo
