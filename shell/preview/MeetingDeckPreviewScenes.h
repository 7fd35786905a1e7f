#pragma once

#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "platform/base/Result.h"

namespace sivo {

// The meeting archive's deck at 560 × 400 on the settings window's backdrop, over
// real meeting folders listed by the archive in a temporary folder:
// "meeting-deck-light" and "-dark" (ten meetings, the pointer on the third card),
// "meeting-deck-empty" (no meetings), "meeting-deck-no-results" (a search that finds
// nothing) and "meeting-deck-13-pages" (73 meetings, the page indicator in figures).
class MeetingDeckPreviewScenes {
public:
    static std::vector<std::string> names();
    static Result<nlohmann::json> render(const std::string& name, const std::filesystem::path& png);
};

}  // namespace sivo
