#include "shell/app/DesktopServices.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/atspi/ATSPIAccessibility.h"
#include "platform/atspi/ATSPIAccessibilityTrust.h"
#include "platform/audio/AudioHardware.h"
#include "platform/audio/PulseAudioHardware.h"
#include "platform/base/SystemLog.h"
#include "platform/desktop/Accessibility.h"
#include "platform/desktop/AccessibilityTrust.h"
#include "platform/desktop/InputRouter.h"
#include "platform/desktop/KeyInjector.h"
#include "platform/desktop/LocalAccessibilityTrust.h"
#include "platform/desktop/LocalHotKeyBackend.h"
#include "platform/desktop/ScriptedAccessibility.h"
#include "platform/desktop/ScriptedEventStream.h"
#include "platform/desktop/ScriptedKeyInjector.h"
#include "platform/ibus/ClientApplication.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "platform/ipc/LocalPasteboard.h"
#include "platform/ipc/Pasteboard.h"
#include "platform/ipc/ScriptedApplications.h"
#include "platform/ipc/Workspace.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11EventStream.h"
#include "platform/x11/X11FrontApplications.h"
#include "platform/x11/X11HotKeyBackend.h"
#include "platform/x11/X11KeyInjector.h"
#include "platform/x11/X11Pasteboard.h"

namespace sivo {

namespace {

// The desktop services' own connection to the display, opened once. It outlives the
// services that hold it, whenever the process's statics go.
x11::X11Connection* displayConnection() {
    static x11::X11Connection* connection = x11::X11Connection::open().release();
    return connection;
}

// A window's desktop-file id, as the IBus frontend tells its clients' applications;
// the catalogue is read once, at the first window asked about.
x11::X11FrontApplications::Identify desktopIds() {
    auto catalogue = std::make_shared<std::optional<std::vector<Workspace::InstalledApplication>>>();
    return [catalogue](const x11::X11FrontApplications::Window& window) -> std::optional<std::string> {
        if (!*catalogue) *catalogue = Workspace::shared().installedApplications();
        ibus::ClientApplication::Window client{window.instance, window.className, std::nullopt};
        if (window.processIdentifier > 0) {
            std::error_code error;
            auto executable =
                std::filesystem::read_symlink("/proc/" + std::to_string(window.processIdentifier) + "/exe", error);
            if (!error) client.executable = executable;
        }
        return ibus::ClientApplication::identify(client, **catalogue);
    };
}

void logBackend(const std::string& service, const std::string& backend) {
    SystemLog::write("Sivo: " + service + ": " + backend);
}

}  // namespace

void installDesktop(DesktopKind kind) {
    x11::X11Connection* display = kind == DesktopKind::desktop ? displayConnection() : nullptr;

    if (display)
        Pasteboard::setShared(std::make_shared<x11::X11Pasteboard>(*display));
    else
        Pasteboard::setShared(std::make_shared<LocalPasteboard>());
    if (display) {
        Accessibility::setShared(std::make_shared<atspi::ATSPIAccessibility>(display));
        AccessibilityTrust::setShared(std::make_shared<atspi::ATSPIAccessibilityTrust>());
    } else {
        Accessibility::setShared(std::make_shared<ScriptedAccessibility>());
        AccessibilityTrust::setShared(std::make_shared<LocalAccessibilityTrust>());
    }
    std::shared_ptr<HotKeyBackend> hotKeys;
    std::shared_ptr<x11::X11HotKeyBackend> grabs;
    if (display) {
        grabs = std::make_shared<x11::X11HotKeyBackend>(*display);
        hotKeys = grabs;
    } else {
        hotKeys = std::make_shared<LocalHotKeyBackend>();
    }
    std::shared_ptr<x11::X11KeyInjector> injector;
    if (display) injector = std::make_shared<x11::X11KeyInjector>(*display);
    // The session's every key and click; without XInput2 only the held combinations'
    // presses enter the stream.
    std::shared_ptr<x11::X11EventStream> session;
    if (display) {
        session = std::make_shared<x11::X11EventStream>(*display, std::string(), injector);
        if (!session->isListening()) session.reset();
    }
    std::shared_ptr<EventStream> stream = session;
    if (!stream) stream = std::make_shared<ScriptedEventStream>();
    auto router = InputRouter::make(stream, hotKeys);
    // The raw events bring the held combinations as well: fed from both, a press would
    // come twice.
    if (grabs && !session)
        grabs->setSink([weak = std::weak_ptr<InputRouter>(router)](InputEvent event) {
            if (auto router = weak.lock()) router->dispatch(std::move(event));
        });
    InputRouter::setShared(router);
    if (injector)
        KeyInjector::setShared(injector);
    else
        KeyInjector::setShared(std::make_shared<ScriptedKeyInjector>());
    if (display)
        Workspace::setShared(
            std::make_shared<Workspace>(std::make_shared<x11::X11FrontApplications>(*display, desktopIds())));
    else
        Workspace::setShared(std::make_shared<Workspace>(std::make_shared<ScriptedApplications>()));

    MainLoop& loop = DistributedNotificationCenter::mainLoopOfTheMoment();
    switch (kind) {
        case DesktopKind::scripted:
            DistributedNotificationCenter::setShared(std::make_shared<LocalNotificationCenter>(loop));
            AudioHardware::setShared(nullptr);
            break;
        case DesktopKind::session:
        case DesktopKind::desktop:
            DistributedNotificationCenter::setShared(std::make_shared<DBusNotificationCenter>(loop));
            AudioHardware::setShared(std::make_shared<PulseAudioHardware>());
            break;
    }

    if (kind != DesktopKind::desktop) return;
    const std::string inProcess = display ? "in process" : "in process (no X display)";
    logBackend("pasteboard", display ? "X display CLIPBOARD" : inProcess);
    logBackend("accessibility", display ? "AT-SPI accessibility bus" : inProcess);
    logBackend("accessibility trust", display ? "AT-SPI accessibility bus on the session bus" : inProcess);
    logBackend("event stream", session ? "X display XInput2" : inProcess);
    logBackend("hot keys", display ? "X display key grabs" : inProcess);
    logBackend("key injection", display ? "X display XTEST" : inProcess);
    logBackend("running applications", display ? "X display window manager" : inProcess);
    logBackend("notifications", "D-Bus session bus");
    logBackend("audio", "PulseAudio");
}

}  // namespace sivo
