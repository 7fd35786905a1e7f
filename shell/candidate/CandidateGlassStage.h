#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/Geometry.h"
#include "platform/graphics/Animation.h"
#include "platform/ui/ViewKit.h"
#include "platform/ui/WindowServer.h"
#include "shell/candidate/CandidatePage.h"
#include "shell/candidate/CandidateScrollData.h"
#include "shell/candidate/CandidateStageActions.h"
#include "shell/candidate/CandidateTheme.h"
#include "shell/chrome/FloatingPanel.h"

namespace sivo {

// One running spring of a value: where it started, how fast, where it goes, and
// after how long it counts as settled.
struct SpringSegment {
    Spring spring;
    double start = 0;  // media time
    double from = 0;
    double v0 = 0;
    double target = 0;
    double settleAt = 0;  // seconds after start

    double value(double now) const { return spring.value(from, target, v0, now - start); }
    double velocity(double now) const { return spring.velocity(from, target, v0, now - start); }
};

// A scroll-wheel or trackpad event over the stage.
struct ScrollWheelEvent {
    double scrollingDeltaY = 0;
    bool beginsGesture = false;     // the phase marks the start of a gesture
    bool hasMomentumPhase = false;  // part of a fling's momentum
};

// The candidate window's content: the candidates (row strip or expanded grid) in a
// capsule of glass, with the tip bud on its left and the expand bud on its right.
// The three shapes share one glass container, so a bud that comes within 12 points
// of the capsule melts into it. The buds and the capsule's morph move with springs
// on 1/120 s timers that exist only while they run. Stage coordinates have their
// origin at the lower-left corner, y growing upward. Main thread only.
class CandidateGlassStage final : public ui::HostingView {
public:
    using Reposition =
        std::function<void(Size size, Point anchor, double extentLower, double extentUpper, bool growsUp)>;
    using ResolveGrowsUp = std::function<bool(double height)>;

    CandidateGlassStage();
    ~CandidateGlassStage() override;

    bool acceptsFirstMouse() const override { return true; }

    // What the controls do, from the next apply on (the expand bud and the wheel at
    // once). Set by the window's owner; kept until replaced.
    void setActions(std::shared_ptr<const CandidateStageActions> actions);
    // Shows a new engine state. `page` is the current page; `input` the engine's raw
    // input (it tells a page flip from typing); `tip` the tip split off the preedit;
    // `scroll` the grid when it is open.
    void apply(const CandidatePage& page, const std::string& input, const std::optional<std::string>& tip,
               const std::optional<CandidateScrollData>& scroll);
    // Right before the window is ordered out: ends a morph and the expand bud's
    // spring at once, so the next show starts clean.
    void prepareForHide();
    // Wheel paging in the grid: one row per 24 points outside momentum. False when
    // the stage does not take the event (the strip), so it goes on to the default.
    bool scrollWheel(const ScrollWheelEvent& event);
    // The expand bud's click.
    void expandBudClicked();

    // Set by the panel.
    Reposition reposition;
    ResolveGrowsUp resolveGrowsUp;
    // The window the stage is the content of (the platform's view.window).
    void setWindow(Panel* window) { window_ = window; }
    Panel* window() const { return window_; }

    // ---- Read by tests, dumps and the benchmark ----
    const CandidateTheme& theme() const { return theme_; }
    // The bud diameter at rest.
    double budDiameter() const { return budDiameter_; }
    static constexpr double restGap = 12;
    static constexpr double sMin = 0.28;
    static constexpr double containerSpacing = 12;
    static constexpr double wheelStep = 24;
    static Spring budSpring() { return Spring{0.5, 0.3}; }
    static Spring morphSpring() { return Spring{0.35, 0.25}; }

    double gap() const { return gap_; }
    double expandGap() const { return expandGap_; }
    bool tipShown() const { return tipShown_; }
    bool slotReserved() const { return slotReserved_; }
    bool expandShown() const { return expandShown_; }
    bool expandSlotReserved() const { return expandSlotReserved_; }
    bool scrollExpanded() const { return scrollExpanded_; }
    double scrollMorph() const { return scrollMorph_; }
    bool isMorphing() const { return scrollAnimTimer_.isRunning(); }
    bool isTipAnimating() const { return animTimer_.isRunning(); }
    bool isExpandAnimating() const { return expandTimer_.isRunning(); }
    bool hasGhost() const { return static_cast<bool>(scrollGhost_); }
    std::optional<Size> scrollCover() const { return scrollCover_; }
    double wheelAccum() const { return wheelAccum_; }
    bool growsUp() const { return growsUp_; }
    Size capsuleSize() const { return capsuleSize_; }
    Size tipSize() const { return tipSize_; }
    Size stageSize() const { return stageSize_; }
    Rect capsuleTarget() const { return capsuleTarget_; }
    double collapsedCapsuleHeight() const { return collapsedCapsuleHeight_; }
    const SpringSegment& tipSegment() const { return tipSegment_; }
    const SpringSegment& expandSegment() const { return expandSegment_; }

    // Current frames in stage coordinates (y-up).
    Rect capsuleFrame() const;
    double capsuleCornerRadius() const;
    Rect tipGlassFrame() const;
    Rect expandGlassFrame() const;
    double tipLabelOpacity() const;
    double tipLabelScale() const;
    double expandLabelOpacity() const;
    bool expandHostHidden() const;
    // The hosting view of the candidates (strip or grid), in its own top-left
    // coordinates; its frame in the stage is the capsule's.
    ui::HostingView& capsuleHost() { return *capsuleHost_; }
    // Clicks a point of the stage (y-up); true when a control took it.
    bool clickAt(Point stagePoint);

private:
    struct Tree;
    void startSpring();
    void startExpandSpring();
    void tick();
    void expandTick();
    void stepBud(const SpringSegment& segment, double& gap, FrameTimer& timer, bool shown, bool& slotReserved,
                 void (CandidateGlassStage::*layoutOne)());
    void layoutAll();
    void layoutFrames();
    void layoutBud();
    void layoutExpandBud();
    void notifyReposition();
    void captureScrollGhost();
    void startScrollMorph(const Rect& from, double corner);
    void applyScrollMorph(double t);
    void scrollTick();
    void endMorph();
    double tipTuckedGap() const;
    Rect screenRectOf(const Rect& stageRect) const;
    Rect stageRectOf(const Rect& screenRect) const;
    bool windowVisible() const;
    void syncTree();

    CandidateTheme theme_;
    double budDiameter_ = 0;
    std::unique_ptr<Tree> tree_;
    std::shared_ptr<ui::HostingView> capsuleHost_;
    std::shared_ptr<ui::HostingView> tipHost_;
    std::shared_ptr<FirstMouseHostingView> expandHost_;
    Panel* window_ = nullptr;

    SpringSegment tipSegment_;
    double gap_ = 0;
    bool tipShown_ = false;
    bool slotReserved_ = false;
    FrameTimer animTimer_;
    SpringSegment expandSegment_;
    double expandGap_ = 0;
    bool expandShown_ = false;
    bool expandSlotReserved_ = false;
    FrameTimer expandTimer_;
    std::shared_ptr<const CandidateStageActions> actions_;
    bool scrollExpanded_ = false;
    double wheelAccum_ = 0;
    Spring scrollSpring_ = morphSpring();
    FrameTimer scrollAnimTimer_;
    double scrollSegStart_ = 0;
    double scrollSettleAt_ = 0;
    double scrollMorph_ = 1;
    Rect scrollFrom_;
    double scrollFromCorner_ = 0;
    ui::ViewPtr scrollGhost_;  // the old content's laid-out view tree
    Size scrollGhostSize_;
    Point ghostContentOffset_;  // where the old tree sat inside the old clip
    std::optional<Size> scrollCover_;
    double scrollCoverShift_ = 0;
    double scrollCoverShiftY_ = 0;
    Rect capsuleTarget_;
    bool growsUp_ = false;
    Size capsuleSize_;
    Size tipSize_;
    Size stageSize_;
    double collapsedCapsuleHeight_ = 0;
    std::string lastInput_;
    std::int64_t lastPageNumber_ = 0;

    // Current frames of the moving parts, stage coordinates.
    Rect capsuleFrame_;
    double capsuleCorner_ = 0;
    Rect hostFrame_;  // capsule host inside the clip (clip coordinates, y-up)
    double hostOpacity_ = 1;
    double ghostOpacity_ = 0;
    Rect ghostFrame_;
    Rect tipGlassFrame_;
    Rect tipHostFrame_;
    double tipHostScale_ = 1;
    double tipHostOpacity_ = 0;
    Rect expandGlassFrame_;
    Rect expandHostFrame_;
    double expandHostScale_ = 1;
    double expandHostOpacity_ = 0;
    bool expandHostHidden_ = true;

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace sivo
