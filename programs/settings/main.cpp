#include <iostream>
#include <string>
#include <vector>

#include "platform/base/MainLoop.h"
#include "platform/gtk/GtkAppInstance.h"
#include "platform/gtk/GtkHostWindow.h"
#include "platform/ui/WindowServer.h"
#include "shell/app/DesktopServices.h"
#include "shell/app/SivoSettingsApp.h"
#include "shell/chrome/SystemAppearance.h"

int main(int argc, char** argv) {
    using namespace sivo;
    const std::vector<std::string> arguments(argv, argv + argc);
    if (auto status = SivoSettingsApp::runOption(arguments, Bundle::main(), std::cout)) return *status;
    if (!GtkHostWindow::initialize()) {
        std::cerr << "SivoSettings: 无法打开显示（DISPLAY 未设置？）\n";
        return 1;
    }
    static GLibMainLoop loop;
    MainLoop::setMain(&loop);
    // A second start brings the first one's window forward instead of opening another.
    GtkAppInstance instance(Bundle::main().infoString("CFBundleIdentifier").value_or(""));
    if (instance.handedOver()) return 0;
    installDesktop(DesktopKind::session);
    GtkHostWindow::connectClipboard();

    ui::HostingView host;
    auto view = SivoSettingsApp::start(host);
    const SettingsTheme& theme = view->theme();
    GtkHostWindow window(host, {SivoSettingsApp::kTitle,
                                SivoSettingsApp::kSceneIdentifier,
                                {theme.windowWidth, theme.defaultHeight},
                                {theme.windowWidth, theme.minimumHeight},
                                true});
    // The appearance is re-pinned on the loop after each announcement or change of the
    // desktop's preference; redraw after it.
    Subscription appearance = SystemAppearance::receiver().addObserver([&window] { window.redraw(); });
    // Closing the only window ends the program.
    window.setCloseHandler([] { loop.quit(); });
    // The file chooser and application icons of the excluded-apps row.
    window.connectDesktopDialogs();
    instance.setActivationHandler([&window] { window.present(); });
    // SIGTERM and SIGINT end the loop like a closed window: what main set up is
    // taken down in order.
    loop.quitOnTerminationSignals();
    window.present();
    loop.run();
    return 0;
}
