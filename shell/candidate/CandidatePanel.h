#pragma once

#include <memory>
#include <optional>

#include "platform/base/Geometry.h"
#include "platform/ui/WindowServer.h"
#include "shell/candidate/CandidateGlassStage.h"

namespace sivo {

// The one candidate window: a borderless, non-activating panel above every window
// whose whole content is the glass stage. It places the window at the caret, keeps
// the visible part on the caret's screen and decides whether the stage opens below
// the caret or above it. Main thread only.
class CandidatePanel {
public:
    // The one instance of the program, made on first use.
    static CandidatePanel& shared();
    // Tests make their own.
    CandidatePanel();
    ~CandidatePanel();
    CandidatePanel(const CandidatePanel&) = delete;
    CandidatePanel& operator=(const CandidatePanel&) = delete;

    Panel& panel() { return *panel_; }
    const Panel& panel() const { return *panel_; }
    CandidateGlassStage& stage() { return *stage_; }

    // The focused client's caret rectangle in screen coordinates (y-up), set by the
    // input controller before every show.
    Rect caret;

    // Moves the window so the stage's `anchor` sits 6 points from the caret, and its
    // visible span [extentLower, extentUpper] (stage coordinates) on screen.
    void place(Size size, Point anchor, double extentLower, double extentUpper, bool growsUp);
    // Whether a stage of `height` hung below the caret would cross the bottom of the
    // visible frame.
    bool resolveGrowsUp(double height) const;
    // The first screen whose frame meets the rectangle (a caret of zero width too),
    // else the main screen.
    static std::optional<Screen> screenFor(const Rect& rect);

    static constexpr double caretGap = 6;

private:
    struct Anchor;
    std::unique_ptr<Panel> panel_;
    std::shared_ptr<CandidateGlassStage> stage_;
    std::shared_ptr<Anchor> self_;
};

}  // namespace sivo
