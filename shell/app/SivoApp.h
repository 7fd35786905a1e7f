#pragma once

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/MainLoop.h"
#include "platform/imk/InputMethodKit.h"
#include "platform/imk/SocketFrontend.h"
#include "platform/ipc/Bundle.h"

namespace sivo {

// The input-method program: its command line and its start-up.
struct SivoApp {
    SivoApp() = delete;

    // The process's server, kept for the life of the process.
    static std::unique_ptr<imk::Server>& server();
    // The server's socket frontend, when start-up was asked to listen.
    static std::unique_ptr<imk::SocketFrontend>& socketFrontend();

    // The program's main: an option ("--version", "--register", "--enable") is
    // carried out and its exit status returned; otherwise the input method starts
    // on a GLib main loop and runs until the process is stopped (SIGTERM or SIGINT
    // end it in order, with status 0).
    static int main(const std::vector<std::string>& arguments, const Bundle& bundle = Bundle::main(),
                    std::ostream& out = std::cout, std::ostream& err = std::cerr);

    // The option part alone; nothing when no option is present.
    static std::optional<int> runOption(const std::vector<std::string>& arguments, const Bundle& bundle,
                                        std::ostream& out);
    static int registerInputSource(const Bundle& bundle, std::ostream& out);
    static int enableInputSource(const Bundle& bundle, std::ostream& out);

    // Start-up on the current main loop and notification centre, without running
    // the loop: appearance, server (served on its socket when asked), lookup tap,
    // meeting hot key, engine-configuration receiver. Fails with the message of a
    // missing dictionary entry.
    static Result<imk::Server*> start(const Bundle& bundle, bool listen);

    // The program's end once its loop has returned: posted work runs, clients are let
    // go and the socket removed, workers stop, the engine writes out its files.
    static void stop(GLibMainLoop& loop);
    // Shows the panels on the X display when $DISPLAY names one that answers; without
    // one they live in the window server's model alone. Returns whether it did.
    static bool installPanelsOnDisplay();
    static void removePanelsFromDisplay();

    // "--ibus": the input method as the IBus engine "sivo" (and on its socket), until
    // the daemon goes away or the process is stopped.
    static int serveIBus(const Bundle& bundle, GLibMainLoop& loop, std::ostream& err);

    static constexpr const char* kMissingInfo = "Info.plist 缺 InputMethodConnectionName / CFBundleIdentifier";
};

}  // namespace sivo
