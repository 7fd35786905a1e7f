#pragma once

#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "platform/base/Result.h"

namespace sivo {

// The meeting detail page at 560 × 400 on the settings window's backdrop:
// "meeting-detail-minutes-light" and "-dark" (weekly minutes),
// "meeting-detail-transcript" (a transcript read from its file),
// "meeting-detail-unavailable" (no minutes yet, a phase in words) and
// "meeting-detail-markdown-all" (every block and inline kind). Each runs on a
// manual loop of its own in a temporary folder.
class MeetingDetailPreviewScenes {
public:
    static std::vector<std::string> names();
    static Result<nlohmann::json> render(const std::string& name, const std::filesystem::path& png);
};

}  // namespace sivo
