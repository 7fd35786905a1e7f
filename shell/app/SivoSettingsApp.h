#pragma once

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ipc/Bundle.h"
#include "platform/ui/HostingView.h"
#include "shell/settings/SettingsView.h"

namespace sivo {

// The settings program: its command line, its start-up and its one window's
// description. The window itself is a toolkit's (the program's entry puts the root
// view in a real window).
struct SivoSettingsApp {
    SivoSettingsApp() = delete;

    static constexpr const char* kTitle = "Sivo 设置";
    static constexpr const char* kSceneIdentifier = "settings";

    // "--version" anywhere among the arguments (the program path included) prints
    // "SivoSettings " and the bundle's short version ("?" without one) and gives
    // status 0; nothing for any other command line.
    static std::optional<int> runOption(const std::vector<std::string>& arguments, const Bundle& bundle,
                                        std::ostream& out);

    // Start-up on the current main loop: the appearance follows the system's (now
    // and on every announcement), the ports get what this process has, and the root
    // view is read from the stores and hosted by `host`, rebuilt whenever its state
    // changes.
    static std::unique_ptr<SettingsView> start(ui::HostingView& host);
};

}  // namespace sivo
