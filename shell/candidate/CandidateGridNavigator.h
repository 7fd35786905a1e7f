#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/RimeContextSnapshot.h"
#include "engine/RimeSession.h"
#include "platform/imk/InputMethodKit.h"
#include "shell/candidate/CandidateScrollData.h"

namespace sivo {

// The expanded candidate grid of one input controller: whether it is open, the
// highlight the user moved in it, the grid last shown, and the keys that move
// through it. The grid state lives as long as one composition: a new input or a
// moved selection start drops it. Main thread only.
class CandidateGridNavigator {
public:
    // What a key did to the grid.
    struct KeyResult {
        enum class Kind {
            notTaken,  // the key goes on down the road
            refresh,   // taken; the display must be refreshed
            select,    // taken; select `global` (nothing when absent)
        };
        Kind kind = Kind::notTaken;
        std::optional<std::int64_t> global;
    };

    bool expanded() const { return expanded_; }
    // The global index chosen in the grid; none while it follows the engine's highlight.
    std::optional<std::int64_t> highlight() const { return highlight_; }
    // The grid last shown.
    const std::optional<CandidateScrollData>& last() const { return last_; }

    // Opens or closes the grid; the highlight follows the engine's again.
    void toggle();
    // Closes the grid and drops its state (the window is hidden).
    void reset();
    // Opens the grid on the session's composition with `global` highlighted.
    void expandAt(RimeSession& session, const RimeContextSnapshot& snapshot, std::int64_t global);

    // The grid for a refresh of the display while it is open, else none; kept as the
    // last grid. `preferencePageSize` gives the candidate page size preference; it is
    // asked only while the grid is open, as reading it costs a file read.
    std::optional<CandidateScrollData> refresh(RimeSession& session, const RimeContextSnapshot& snapshot,
                                               const std::function<std::int64_t()>& preferencePageSize);

    // The grid and capsule keys (Tab, arrows, Space, "=", "-", letters, digits) of
    // a key down; none of them with Shift, Control, Option or Command held.
    KeyResult handleCandidateScrollKey(const imk::Event& event, RimeSession& session);

    // Highlight moves: by items and by rows in the grid (false when nothing moved), and
    // by items in the collapsed window, turning the engine's page at its ends.
    bool moveScrollHighlight(std::int64_t step);
    bool moveScrollHighlightRows(std::int64_t rows);
    static void moveCapsuleHighlight(std::int64_t step, RimeSession& session, const RimeContextSnapshot& snapshot);

private:
    CandidateScrollData candidateScrollData(RimeSession& session, const RimeContextSnapshot& snapshot,
                                            std::int64_t preferencePageSize);

    bool expanded_ = false;
    std::optional<std::int64_t> highlight_;
    std::optional<CandidateScrollData> last_;
    // The composition the grid state belongs to.
    std::string segmentInput_;
    std::int64_t segmentStart_ = 0;
};

}  // namespace sivo
