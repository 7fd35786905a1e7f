#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/ipc/Workspace.h"

namespace sivo::ibus {

// Which installed application a client window belongs to: the identity host profiles
// and excluded applications are keyed by, for an IBus input context whose window is
// known only by its X properties.
struct ClientApplication {
    ClientApplication() = delete;

    struct Window {
        std::string instance;  // WM_CLASS, first string
        std::string className;  // WM_CLASS, second string
        // The program of the window's process (_NET_WM_PID's /proc/PID/exe).
        std::optional<std::filesystem::path> executable;
    };

    // The desktop-file id of the window's application among `catalogue`, first by
    // WM_CLASS (the id itself, or its last dotted part, as GNOME names its
    // programs), then by the program the entry starts; nothing when none fits.
    static std::optional<std::string> identify(const Window& window,
                                               const std::vector<Workspace::InstalledApplication>& catalogue);
};

}  // namespace sivo::ibus
