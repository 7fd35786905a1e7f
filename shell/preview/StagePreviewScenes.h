#pragma once

#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "platform/base/Result.h"

namespace sivo {

// The drawn keyboard at 1200 × 700 on the settings window's backdrop, with its key
// bindings in a temporary preferences file: "stage-typing-light" and
// "stage-typing-dark" (the typing page, the language key on left Shift),
// "stage-voice" (the voice page, the pointer on the board), "stage-translate" (the
// translate page), "stage-wipe-half" (halfway from the typing page to the voice
// page), "stage-meeting-draft" (the meeting tab with right Shift chosen as the
// hot key's modifier), "stage-candidates" (the glow bar and its ruler at seven per
// page), "stage-fuzzy" (the fuzzy chips, three lit), "stage-voice-apps" (the voice
// caption with two excluded applications), "stage-languages" (the two language
// pickers) and "stage-knob-dark" (the language knob lit by the pointer, dark).
class StagePreviewScenes {
public:
    static std::vector<std::string> names();
    static Result<nlohmann::json> render(const std::string& name, const std::filesystem::path& png);
};

}  // namespace sivo
