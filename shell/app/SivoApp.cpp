#include "shell/app/SivoApp.h"

#include <algorithm>

#include "platform/base/MainLoop.h"
#include "platform/base/SystemLog.h"
#include "platform/base/WorkerPool.h"
#include "platform/ibus/IBusFrontend.h"
#include "platform/ipc/TextInputSources.h"
#include "platform/ui/WindowServer.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11PanelHost.h"
#include "shell/app/DesktopServices.h"
#include "shell/chrome/SystemAppearance.h"
#include "shell/enginehost/EngineHost.h"
#include "shell/enginehost/RimeConfigSyncReceiver.h"
#include "shell/input/SivoInputController.h"
#include "shell/learning/CorrectionLearner.h"
#include "shell/learning/LearnedToastPanel.h"
#include "shell/meeting/CloudMeetingProcessingQueue.h"
#include "shell/meeting/MeetingHotkeyCenter.h"
#include "shell/meeting/MeetingRecorder.h"
#include "shell/ports/AXSelectionReader.h"
#include "shell/ports/CorrectionLearner.h"
#include "shell/ports/LearnedToastPanel.h"
#include "shell/ports/LookupController.h"
#include "shell/ports/MeetingHotkeyCenter.h"
#include "shell/ports/MeetingRecorder.h"
#include "shell/ports/VoiceEscapeGuard.h"
#include "shell/ports/VoiceHUDPanel.h"
#include "shell/selection/AXSelectionReader.h"
#include "shell/selection/LookupController.h"
#include "shell/selection/SelectionTranslator.h"
#include "shell/voice/CloudVoiceInputCoordinator.h"
#include "shell/voice/GatewayTransformerSource.h"
#include "shell/voice/VoiceEscapeGuard.h"
#include "shell/voice/VoiceHUDPanel.h"
#include "shell/voice/VoiceHistoryLog.h"

namespace sivo {

std::unique_ptr<imk::Server>& SivoApp::server() {
    static std::unique_ptr<imk::Server> instance;
    return instance;
}

std::unique_ptr<imk::SocketFrontend>& SivoApp::socketFrontend() {
    // The server's slot is made first, so at the process's exit it goes after the
    // frontend that serves it.
    server();
    static std::unique_ptr<imk::SocketFrontend> instance;
    return instance;
}

std::optional<int> SivoApp::runOption(const std::vector<std::string>& arguments, const Bundle& bundle,
                                      std::ostream& out) {
    auto has = [&](const char* option) {
        return std::find(arguments.begin(), arguments.end(), option) != arguments.end();
    };
    if (has("--version")) {
        out << "Sivo " << bundle.infoString("CFBundleShortVersionString").value_or("?") << "\n";
        return 0;
    }
    if (has("--register")) return registerInputSource(bundle, out);
    if (has("--enable")) return enableInputSource(bundle, out);
    return std::nullopt;
}

int SivoApp::registerInputSource(const Bundle& bundle, std::ostream& out) {
    const tis::OSStatus status = tis::registerInputSource(bundle.url());
    if (status == tis::noErr)
        out << "register: ok\n";
    else
        out << "register: error " << status << "\n";
    return status == tis::noErr ? 0 : 1;
}

int SivoApp::enableInputSource(const Bundle& bundle, std::ostream& out) {
    const auto sources = tis::createInputSourceList(bundle.bundleIdentifier().value_or(""), true);
    if (!sources || sources->empty()) {
        out << "enable: 未找到输入源（注册可能未生效，或需注销重登）\n";
        return 1;
    }
    bool failed = false;
    for (const auto& source : *sources) {
        const tis::OSStatus status = tis::enableInputSource(source);
        if (status == tis::noErr)
            out << "enable: ok\n";
        else
            out << "enable: error " << status << "\n";
        failed = failed || status != tis::noErr;
    }
    // A source that did not enable is a failure for whoever scripts this.
    return failed ? 1 : 0;
}

Result<imk::Server*> SivoApp::start(const Bundle& bundle, bool listen) {
    const auto connectionName = bundle.infoString("InputMethodConnectionName");
    const auto bundleID = bundle.bundleIdentifier();
    if (!connectionName || !bundleID) return Error{"sivo", 1, kMissingInfo};

    auto& appearance = SystemAppearance::receiver();
    appearance.startObserving();
    SystemAppearance::apply();

    // Every input controller dictates through the gateway and keeps its texts in the
    // voice history.
    VoiceInputCoordinator::setFactory([] { return CloudVoiceInputCoordinator::create(); });
    VoiceHistoryRecorder::setShared(std::make_shared<VoiceHistoryLogRecorder>());

    // The voice display and the Escape guard, one each for the process.
    VoiceHUDPanel::setShared(std::make_shared<voice::VoiceHUDPanel>());
    VoiceEscapeGuard::setShared(std::make_shared<voice::VoiceEscapeGuard>());
    // Other applications' selection, through accessibility and the pasteboard; the
    // language model behind every translation; a selection translator per controller.
    AXSelectionReader::setShared(selection::AXSelectionReader::create());
    TextTransformerSource::setShared(std::make_shared<GatewayTransformerSource>());
    SelectionTranslator::setFactory([] { return selection::SelectionTranslator::create(); });
    // A correction learner per controller, and the one toast that shows what they learn.
    CorrectionLearner::setFactory([] { return learning::CorrectionLearner::create(); });
    LearnedToastPanel::setShared(std::make_shared<learning::LearnedToastPanel>());
    // The lookup card with its own tap on the translate key, for text nothing can replace.
    LookupController::setShared(selection::LookupController::create());

    // Meetings: the recorder behind the input menu's item and the global hot key; the
    // queue that takes recorded meetings through the cloud job to published minutes.
    MeetingProcessingQueue::setShared(std::make_shared<CloudMeetingProcessingQueue>());
    MeetingRecorder::setShared(std::make_shared<meeting::MeetingRecorder>());
    MeetingHotkeyCenter::setShared(std::make_shared<meeting::MeetingHotkeyCenter>());

    SivoInputController::registerClass();
    const std::string controllerClass =
        bundle.infoString("InputMethodServerControllerClass").value_or(SivoInputController::kClassName);
    // The frontend serves the server: it goes before the server does.
    socketFrontend().reset();
    server() = std::make_unique<imk::Server>(*connectionName, *bundleID, controllerClass);
    if (listen) {
        socketFrontend() = std::make_unique<imk::SocketFrontend>(*server());
        if (auto listening = socketFrontend()->listen(); !listening) return listening.error();
    }
    LookupController::shared().installTapIfPossible();
    MeetingHotkeyCenter::shared().start();
    RimeConfigSyncReceiver::shared().startObserving();
    return server().get();
}

int SivoApp::main(const std::vector<std::string>& arguments, const Bundle& bundle, std::ostream& out,
                  std::ostream& err) {
    if (auto status = runOption(arguments, bundle, out)) return *status;
    // Checked before anything is set up.
    if (!bundle.infoString("InputMethodConnectionName") || !bundle.bundleIdentifier()) {
        err << kMissingInfo << "\n";
        return 1;
    }
    static GLibMainLoop loop;
    MainLoop::setMain(&loop);
    installDesktop(DesktopKind::desktop);
    const bool ibus = std::find(arguments.begin(), arguments.end(), "--ibus") != arguments.end();
    if (ibus) return serveIBus(bundle, loop, err);
    auto started = start(bundle, true);
    if (!started) {
        err << "Sivo: " << started.error().message << "\n";
        return 1;
    }
    installPanelsOnDisplay();
    loop.quitOnTerminationSignals();
    loop.run();
    removePanelsFromDisplay();
    stop(loop);
    return 0;
}

int SivoApp::serveIBus(const Bundle& bundle, GLibMainLoop& loop, std::ostream& err) {
    // A second Sivo finds the name taken and leaves the first one serving.
    auto frontend = ibus::IBusFrontend::connect(*bundle.bundleIdentifier(), [&loop] { loop.quit(); });
    if (!frontend) {
        err << "Sivo: " << frontend.error().message << "\n";
        return 1;
    }
    auto started = start(bundle, false);
    if (!started) {
        err << "Sivo: " << started.error().message << "\n";
        return 1;
    }
    // The panels go on the display the applications' windows are on; its monitors are
    // then the screens. Without a panel host the display's size still places the caret.
    if (!installPanelsOnDisplay()) {
        if (const auto size = (*frontend)->screenSize())
            WindowServer::shared().setScreens({Screen{Rect({0, 0}, *size), Rect({0, 0}, *size)}});
    }
    // The socket as well, for sivo-term and the tools; a socket some other Sivo holds
    // leaves IBus served all the same.
    socketFrontend() = std::make_unique<imk::SocketFrontend>(*server());
    if (auto listening = socketFrontend()->listen(); !listening) {
        SystemLog::write("Sivo ibus: socket not served: " + listening.error().message);
        socketFrontend().reset();
    }
    if (auto serving = (*frontend)->serve(**started); !serving) {
        err << "Sivo: " << serving.error().message << "\n";
        frontend->reset();
        removePanelsFromDisplay();
        stop(loop);
        return 1;
    }
    loop.quitOnTerminationSignals();
    loop.run();
    // Contexts let go of their sessions before the server goes.
    frontend->reset();
    removePanelsFromDisplay();
    stop(loop);
    return 0;
}

namespace {

struct PanelDisplay {
    std::unique_ptr<x11::X11Connection> connection;
    std::unique_ptr<x11::X11PanelHost> host;
};

PanelDisplay& panelDisplay() {
    static PanelDisplay display;
    return display;
}

}  // namespace

bool SivoApp::installPanelsOnDisplay() {
    auto& d = panelDisplay();
    if (d.host) return true;
    d.connection = x11::X11Connection::open();
    if (!d.connection) return false;
    d.host = std::make_unique<x11::X11PanelHost>(*d.connection);
    // A key is not held up by the candidate window's pixels.
    d.host->setDrawsOffLoop(true);
    d.host->install();
    return true;
}

void SivoApp::removePanelsFromDisplay() {
    auto& d = panelDisplay();
    d.host.reset();
    d.connection.reset();
}

void SivoApp::stop(GLibMainLoop& loop) {
    // What was already posted (a client's last key, a file write) still runs.
    loop.runReady();
    // Clients are let go and the socket removed, so the next start finds no stale one.
    socketFrontend().reset();
    server().reset();
    // Workers end before the loop they report to.
    WorkerPool::stopShared();
    // The engine writes out and closes the user's dictionaries.
    EngineHost::shared().shutdown();
}

}  // namespace sivo
