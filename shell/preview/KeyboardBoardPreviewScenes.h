#pragma once

#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "platform/base/Result.h"

namespace sivo {

// The drawn keyboard alone (board, key well, caps, legends) at 760 × 340:
// "keyboard-board-light" and "keyboard-board-dark" (voice on right Option, no
// pointer), "keyboard-board-hover" (the pointer's light on the caps around G) and
// "keyboard-board-meeting-draft" (right Shift chosen as the first step of a meeting
// hot key, the pointer on A).
class KeyboardBoardPreviewScenes {
public:
    static std::vector<std::string> names();
    static Result<nlohmann::json> render(const std::string& name, const std::filesystem::path& png);
};

}  // namespace sivo
