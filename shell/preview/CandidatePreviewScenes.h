#pragma once

#include <filesystem>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "engine/RimeEngine.h"
#include "engine/RimeSession.h"
#include "platform/base/Result.h"
#include "shell/candidate/CandidateScrollData.h"

namespace sivo {

// The candidate window drawn from a real engine composition, for people to look at:
// "candidate-strip-light" / "-dark" (a middle page, so both page arrows show, with a
// tip split off the preedit) and "candidate-grid-light" / "-dark" (the expanded grid
// with its key labels and the current row), and "candidate-strip-budding-light" (the
// tip bud caught while it grows out of the capsule). Each runs on a manual loop of its own
// with virtual time, and the animations are settled before drawing.
class CandidatePreviewScenes {
public:
    static std::vector<std::string> names();
    // Renders a scene of what `session` is composing into `png` (at 2×); the JSON
    // holds the panel's layout and the display list.
    static Result<nlohmann::json> render(const std::string& name, const std::filesystem::path& png,
                                         RimeSession& session);

    // An engine on a copy of `seed` (by default the build's) in `folder` (which must
    // not exist yet), deployed and ready; the engine can be set up once per process.
    static Result<std::unique_ptr<RimeEngine>> makeEngine(const std::filesystem::path& folder,
                                                          std::optional<std::filesystem::path> seed = std::nullopt);
    // Types ASCII keys into the session.
    static bool type(RimeSession& session, const std::string& keys);

    // The grid the input controller would build for the session's composition, the
    // highlight on `highlight`.
    static CandidateScrollData gridFor(RimeSession& session, std::int64_t highlight);
    // The tip used by the strip scenes, split off the preedit the way the engine's
    // tips arrive.
    static std::optional<std::string> sampleTip(const std::string& preedit);
};

}  // namespace sivo
