#pragma once

#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "platform/base/Result.h"

namespace sivo {

// The settings window's scenes, drawn from its root view at 620 × 500 on a manual
// loop with virtual time and a fixed clock: "settings-hero-light",
// "settings-hero-dark", "settings-history" (the history section with sample
// entries from today, yesterday and earlier), "settings-account-signed-out" (a code
// requested, the countdown running), "settings-account-signed-in" (e-mail and
// balance) and "settings-learn" (sample habits, words and snippets).
class SettingsPreviewScenes {
public:
    static std::vector<std::string> names();
    static Result<nlohmann::json> render(const std::string& name, const std::filesystem::path& png);
};

}  // namespace sivo
