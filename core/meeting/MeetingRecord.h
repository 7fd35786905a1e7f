#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/meeting/MeetingEnumerations.h"
#include "core/meeting/MeetingMinutesDocument.h"
#include "platform/base/Dates.h"

namespace sivo {

// One meeting as the archive shows it, made from its folder by the archive.
struct MeetingRecord {
    std::filesystem::path folder;  // equal folders: the same meeting
    SystemTime startedAt{};
    std::optional<std::string> duration;  // "H:MM:SS"
    MeetingCaptureSelection captureSelection = MeetingCaptureSelection::microphone;
    std::optional<std::filesystem::path> transcriptURL;
    std::optional<std::filesystem::path> noteURL;
    std::string title;
    std::optional<MeetingMinutesDocument> minutes;
    std::string transcriptExcerpt;
    std::string searchIndex;
    std::optional<MeetingProcessingPhase> processingPhase;
    bool canRegenerate = false;
    bool canRetranscribe = false;

    bool isFailed() const {
        return processingPhase == MeetingProcessingPhase::failedRetryable ||
               processingPhase == MeetingProcessingPhase::failedTerminal;
    }

    // A few words about the meeting: the minutes' preamble, else the first
    // section body that is not empty, else the transcript excerpt.
    const std::string& overviewFallback() const {
        if (minutes) {
            if (!minutes->preamble().empty()) return minutes->preamble();
            for (const auto& section : minutes->sections())
                if (!section.body.empty()) return section.body;
        }
        return transcriptExcerpt;
    }

    bool operator==(const MeetingRecord&) const = default;
};

}  // namespace sivo
