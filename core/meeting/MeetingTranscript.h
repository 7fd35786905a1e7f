#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/meeting/MeetingEnumerations.h"
#include "core/meeting/MeetingTranscriptSegment.h"
#include "platform/base/Dates.h"

namespace sivo {

// The recognised lines of a meeting's tracks merged into one transcript, and
// its Markdown form stored as the transcript file of each published result.
class MeetingTranscript {
public:
    // Keeps each segment that survives cleaning, in the given order.
    MeetingTranscript(MeetingCaptureSelection captureSelection, SystemTime startedAt,
                      std::vector<MeetingTranscriptSegment> segments = {});

    MeetingCaptureSelection captureSelection() const { return captureSelection_; }
    SystemTime startedAt() const { return startedAt_; }
    const std::vector<MeetingTranscriptSegment>& segments() const { return segments_; }

    // Adds the segment at the end unless its text is only white space.
    void append(const MeetingTranscriptSegment& segment);
    bool isEmpty() const { return segments_.empty(); }

    // Drops the microphone lines that are the loudspeakers picked up again: a
    // microphone line that overlaps a system-audio line in time and says nearly
    // the same thing. Only for meetings that recorded system audio.
    void removeResidualEcho();

    std::string markdown(SystemTime endedAt) const;

    // "H:MM:SS" of whole seconds; negative gives 0:00:00.
    static std::string duration(std::int64_t milliseconds);
    static std::string duration(SystemTime from, SystemTime to);

    bool operator==(const MeetingTranscript&) const = default;

private:
    static std::optional<MeetingTranscriptSegment> cleaned(const MeetingTranscriptSegment& segment);
    std::vector<const MeetingTranscriptSegment*> orderedSegments() const;

    MeetingCaptureSelection captureSelection_;
    SystemTime startedAt_;
    std::vector<MeetingTranscriptSegment> segments_;
};

}  // namespace sivo
