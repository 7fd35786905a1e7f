#include "shell/input/SettingsLauncher.h"

#include <filesystem>
#include <optional>

#include "platform/base/Paths.h"
#include "platform/ipc/Workspace.h"
#include "shell/chrome/StatusChipPanel.h"

namespace sivo {

namespace fs = std::filesystem;

void SettingsLauncher::openSettingsApp() {
    const fs::path candidates[] = {paths::home() / "Applications" / "SivoSettings.app",
                                   fs::path("/Applications/SivoSettings.app")};
    std::optional<fs::path> found;
    for (const auto& candidate : candidates) {
        std::error_code error;
        if (fs::exists(candidate, error)) {
            found = candidate;
            break;
        }
    }
    if (!found) found = Workspace::shared().urlForApplication("com.tolm.sivo.settings");
    if (!found) {
        StatusChipPanel::shared().flashBottomCenter("未找到「Sivo 设置」app，重跑 make install 或重装 pkg", 3);
        return;
    }
    Workspace::shared().openApplication(*found);
}

}  // namespace sivo
