#pragma once

#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "platform/base/Result.h"

namespace sivo {

// Named scenes of the panel chrome rendered to PNG for people to look at, with the
// layout of what was drawn as JSON: "status-chip-light", "status-chip-dark",
// "logo-light", "logo-dark", "floating-panel-caret", and the voice capsule in
// "voice-hud-recording", "voice-hud-polishing" and "voice-hud-failure". Each runs on
// a manual loop of its own with virtual time, so every rendering is the same.
class PreviewScenes {
public:
    static std::vector<std::string> names();
    // Renders one scene into `png`; the JSON holds the panel and layout dumps and
    // the display list.
    static Result<nlohmann::json> render(const std::string& name, const std::filesystem::path& png);
};

}  // namespace sivo
