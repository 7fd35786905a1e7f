#pragma once

#include <rime_api.h>

#include <optional>
#include <string>

namespace sivo {

// One candidate: its text and the engine's comment, if any.
struct RimeCandidateItem {
    std::string text;
    std::optional<std::string> comment;

    bool operator==(const RimeCandidateItem&) const = default;

    // A copy of the engine's record; a null text becomes "", a null comment absent.
    static RimeCandidateItem fromEngine(const RimeCandidate& candidate);
};

}  // namespace sivo
