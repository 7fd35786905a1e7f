#pragma once

namespace sivo {

// Opens the settings program from the input menu.
struct SettingsLauncher {
    SettingsLauncher() = delete;
    // ~/Applications, then /Applications, then by bundle identifier; when none is
    // found the status chip says so.
    static void openSettingsApp();
};

}  // namespace sivo
