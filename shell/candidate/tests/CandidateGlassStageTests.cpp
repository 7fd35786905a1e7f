#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/MainLoop.h"
#include "platform/graphics/CairoCanvas.h"
#include "platform/graphics/DeferredCanvas.h"
#include "platform/graphics/DrawingCache.h"
#include "platform/ui/WindowServer.h"
#include "shell/candidate/CandidatePanel.h"
#include "shell/candidate/CandidateViews.h"
#include "testing/graphics/CanvasDifference.h"
#include "testing/graphics/DrawnAnew.h"

namespace sivo {
namespace {

RimeContextSnapshot page(std::int64_t pageNumber = 0, bool lastPage = false, std::int64_t highlighted = 0) {
    RimeContextSnapshot s;
    s.preedit = "ni hao";
    for (const char* t : {"你好", "拟好", "你", "尼", "泥"}) s.candidates.push_back({t, std::nullopt});
    s.pageNumber = pageNumber;
    s.isLastPage = lastPage;
    s.highlightedIndex = highlighted;
    s.pageSize = 5;
    return s;
}

CandidateScrollData grid(int rows = 4) {
    CandidateScrollData data;
    std::int64_t g = 0;
    for (int r = 0; r < rows; ++r) {
        std::vector<CandidateScrollItem> row;
        for (int i = 0; i < 5; ++i, ++g) row.push_back({g, {"字" + std::to_string(g), std::nullopt}, 1});
        data.rows.push_back(row);
    }
    data.columns = 5;
    return data;
}

// The damped oscillator of a spring of duration d and bounce b, written out.
double springAt(double d, double b, double from, double target, double v0, double t) {
    const double w0 = 2 * M_PI / d, zeta = 1 - b, wd = w0 * std::sqrt(1 - zeta * zeta);
    const double x0 = from - target;
    return target + std::exp(-zeta * w0 * t) * (x0 * std::cos(wd * t) + (v0 + zeta * w0 * x0) / wd * std::sin(wd * t));
}

struct Placement {
    Size size;
    Point anchor;
    double lower = 0, upper = 0;
    bool growsUp = false;
    int calls = 0;
};

class CandidateGlassStageTest : public ::testing::Test {
protected:
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    std::unique_ptr<CandidatePanel> window;
    Placement placed;
    std::vector<std::string> calls;
    double M = 0, D = 0;

    void SetUp() override {
        WindowServer::shared().reset();
        window = std::make_unique<CandidatePanel>();
        auto original = stage().reposition;
        stage().reposition = [this, original](Size size, Point anchor, double lower, double upper, bool up) {
            placed = {size, anchor, lower, upper, up, placed.calls + 1};
            original(size, anchor, lower, upper, up);
        };
        window->caret = Rect(300, 500, 2, 18);
        M = stage().theme().panelMargin;
        D = stage().budDiameter();
    }
    void TearDown() override { window.reset(); }

    CandidateGlassStage& stage() { return window->stage(); }

    // What the input controller does on every refresh.
    void show(const RimeContextSnapshot& s, const std::string& input, std::optional<std::string> tip,
              std::optional<CandidateScrollData> scroll = std::nullopt) {
        CandidateStageActions actions;
        actions.onSelect = [this](std::int64_t i) { calls.push_back("select " + std::to_string(i)); };
        actions.onPageUp = [this] { calls.push_back("up"); };
        actions.onPageDown = [this] { calls.push_back("down"); };
        actions.onSelectGlobal = [this](std::int64_t g) { calls.push_back("global " + std::to_string(g)); };
        actions.onToggleScroll = [this] { calls.push_back("toggle"); };
        stage().setActions(std::make_shared<const CandidateStageActions>(std::move(actions)));
        stage().apply(CandidatePage::from(s), input, tip, scroll);
        window->panel().orderFrontRegardless();
    }
    void hide() {
        stage().prepareForHide();
        window->panel().orderOut();
    }
    // Past every spring.
    void settle() { loop.advance(3); }
    Rect capsuleOnScreen() {
        const Rect c = stage().capsuleFrame();
        return c.offsetBy(window->panel().frame().minX(), window->panel().frame().minY());
    }
};

TEST_F(CandidateGlassStageTest, StageSizeAnchorAndExtentFollowTheBuds) {
    // The strip without a tip: only the expand bud's slot, at rest at once.
    show(page(), "nihao", std::nullopt);
    Size cap = stage().capsuleSize();
    EXPECT_EQ(cap, (Size{std::ceil(cap.width), std::ceil(cap.height)}));
    EXPECT_FALSE(stage().isExpandAnimating());
    EXPECT_DOUBLE_EQ(stage().expandGap(), 12);
    EXPECT_EQ(stage().stageSize(), (Size{M + cap.width + D + 12 + M, 2 * M + cap.height}));
    EXPECT_EQ(stage().capsuleTarget(), Rect(M, stage().stageSize().height - M - cap.height, cap.width, cap.height));
    EXPECT_EQ(placed.size, stage().stageSize());
    EXPECT_EQ(placed.anchor, (Point{M, stage().capsuleTarget().maxY() + M}));
    EXPECT_DOUBLE_EQ(placed.lower, M);
    EXPECT_DOUBLE_EQ(placed.upper, M + cap.width + D + 12);
    EXPECT_FALSE(placed.growsUp);

    // With a tip: its slot on the left; the extent reaches the tip bud's left edge.
    show(page(), "nihao", "hello");
    const Size tip = stage().tipSize();
    EXPECT_GE(tip.width, D);
    EXPECT_DOUBLE_EQ(tip.height, std::ceil(D)) << "fitting sizes are rounded up";
    EXPECT_DOUBLE_EQ(stage().stageSize().width, M + tip.width + 12 + cap.width + D + 12 + M);
    EXPECT_DOUBLE_EQ(stage().stageSize().height, 2 * M + std::max(cap.height, tip.height));
    EXPECT_DOUBLE_EQ(stage().capsuleTarget().minX(), M + tip.width + 12);
    EXPECT_DOUBLE_EQ(placed.lower, M);
    EXPECT_DOUBLE_EQ(placed.upper, stage().capsuleTarget().maxX() + D + 12);

    // The grid on a fresh show: no expand bud, no tip.
    hide();
    settle();
    show(page(), "nihao", std::nullopt, grid());
    settle();
    cap = stage().capsuleSize();
    EXPECT_FALSE(stage().expandSlotReserved());
    EXPECT_FALSE(stage().slotReserved());
    EXPECT_EQ(stage().stageSize(), (Size{2 * M + cap.width, 2 * M + std::max(cap.height, tip.height)}));
    EXPECT_DOUBLE_EQ(placed.lower, M);
    EXPECT_DOUBLE_EQ(placed.upper, M + cap.width);
    EXPECT_DOUBLE_EQ(stage().capsuleCornerRadius(), std::min(cap.height / 2, 18.0));
}

TEST_F(CandidateGlassStageTest, TipBudGrowsOutOfTheCapsuleWithItsSpring) {
    show(page(), "nihao", "hello");
    const Size tip = stage().tipSize();
    EXPECT_DOUBLE_EQ(stage().gap(), -tip.width) << "a new tip starts tucked into the capsule";
    EXPECT_TRUE(stage().isTipAnimating());
    const double from = -tip.width;
    double overshoot = 0;
    double lastOpacity = 0;
    for (double t : {0.05, 0.1, 0.15, 0.25, 0.5}) {
        loop.advance(t - loop.now() + 1e-9);
        const double gap = stage().gap();
        // The spring of the Part: 0.5 s, bounce 0.3, from rest.
        EXPECT_NEAR(gap, springAt(0.5, 0.3, from, 12, 0, t), 1e-3) << t;
        overshoot = std::max(overshoot, gap);
        // Scale and opacity as the gap closes.
        const double p = std::clamp((tip.width + gap) / (tip.width + 12), 0.0, 1.0);
        const double s = 0.28 + 0.72 * p;
        EXPECT_NEAR(stage().tipLabelScale(), s, 1e-9);
        EXPECT_NEAR(stage().tipLabelOpacity(), std::clamp((p - 0.15) / 0.45, 0.0, 1.0), 1e-9);
        const Rect bud = stage().tipGlassFrame();
        EXPECT_NEAR(bud.width(), tip.width * s, 1e-9);
        EXPECT_NEAR(bud.maxX(), stage().capsuleFrame().minX() - gap, 1e-9);
        EXPECT_NEAR(bud.midY(), stage().capsuleFrame().midY(), 1e-9);
        EXPECT_GE(stage().tipLabelOpacity(), lastOpacity - 0.3);
        lastOpacity = stage().tipLabelOpacity();
    }
    EXPECT_GT(overshoot, 12) << "the bounce carries the bud past its rest";
    // Early on the label is still hidden: p below 0.15.
    EXPECT_LT(springAt(0.5, 0.3, from, 12, 0, 0.0), 0);

    settle();
    EXPECT_DOUBLE_EQ(stage().gap(), 12);
    EXPECT_DOUBLE_EQ(stage().tipLabelOpacity(), 1);
    EXPECT_DOUBLE_EQ(stage().tipLabelScale(), 1);
    EXPECT_FALSE(stage().isTipAnimating());
    EXPECT_EQ(loop.pendingTimers(), 0u) << "no timer is left once the springs settle";
}

TEST_F(CandidateGlassStageTest, RetractingTipKeepsItsSlotUntilSettledThenTheCapsuleStaysAtTheCaret) {
    show(page(), "nihao", "hello");
    settle();
    const Size tip = stage().tipSize();
    const double wide = stage().stageSize().width;
    EXPECT_DOUBLE_EQ(capsuleOnScreen().minX(), window->caret.minX());

    show(page(), "nihaoma", std::nullopt);
    EXPECT_TRUE(stage().slotReserved());
    EXPECT_DOUBLE_EQ(stage().stageSize().width, wide) << "the stage keeps its width while the bud shrinks";
    EXPECT_DOUBLE_EQ(placed.lower, stage().capsuleTarget().minX()) << "a retracting bud no longer counts for clamping";
    loop.advance(0.1);
    EXPECT_LT(stage().gap(), 12);
    EXPECT_DOUBLE_EQ(stage().stageSize().width, wide);

    settle();
    EXPECT_FALSE(stage().slotReserved());
    EXPECT_DOUBLE_EQ(stage().gap(), -tip.width);
    EXPECT_DOUBLE_EQ(stage().stageSize().width, wide - tip.width - 12);
    EXPECT_DOUBLE_EQ(capsuleOnScreen().minX(), window->caret.minX()) << "the window moved right by the tip's slot";
    EXPECT_EQ(loop.pendingTimers(), 0u);
}

TEST_F(CandidateGlassStageTest, ReturningTipTurnsBackWithItsVelocity) {
    show(page(), "nihao", "hello");
    settle();
    show(page(), "nihaom", std::nullopt);
    loop.advance(0.08 + 1e-9);
    const SpringSegment shrinking = stage().tipSegment();
    const double gap = stage().gap();
    const double velocity = shrinking.velocity(loop.now());
    EXPECT_LT(velocity, -10);
    show(page(), "nihaoma", "hello");
    const SpringSegment back = stage().tipSegment();
    EXPECT_DOUBLE_EQ(back.from, gap) << "no jump";
    EXPECT_NEAR(back.v0, velocity, 1e-9) << "the reversal keeps its momentum";
    EXPECT_DOUBLE_EQ(back.target, 12);
    settle();
    EXPECT_DOUBLE_EQ(stage().gap(), 12);
}

TEST_F(CandidateGlassStageTest, OpeningTheGridMorphsTheCapsuleAndTucksTheExpandBud) {
    show(page(), "nihao", std::nullopt);
    settle();
    const Rect stripOnScreen = capsuleOnScreen();
    const double stripHeight = stage().capsuleSize().height;

    show(page(), "nihao", std::nullopt, grid());
    EXPECT_TRUE(stage().isMorphing());
    EXPECT_TRUE(stage().hasGhost()) << "the old strip cross-fades out";
    ASSERT_TRUE(stage().scrollCover());
    EXPECT_NEAR(capsuleOnScreen().minX(), stripOnScreen.minX(), 1e-9) << "the morph starts where the strip was";
    EXPECT_NEAR(capsuleOnScreen().maxY(), stripOnScreen.maxY(), 1e-9);
    EXPECT_TRUE(stage().isExpandAnimating());

    // The morph's spring: 0.35 s, bounce 0.25, 0 to 1.
    loop.advance(0.1 + 1e-9);
    EXPECT_NEAR(stage().scrollMorph(), springAt(0.35, 0.25, 0, 1, 0, 0.1), 1e-3);
    // The expand bud stays level with the strip's row nearest the caret.
    EXPECT_NEAR(stage().expandGlassFrame().midY(), stage().capsuleFrame().maxY() - stripHeight / 2, 1e-9);

    settle();
    EXPECT_FALSE(stage().isMorphing());
    EXPECT_FALSE(stage().hasGhost());
    EXPECT_FALSE(stage().scrollCover());
    EXPECT_EQ(stage().capsuleFrame(), stage().capsuleTarget());
    EXPECT_DOUBLE_EQ(stage().capsuleCornerRadius(), std::min(stage().capsuleSize().height / 2, 18.0));
    EXPECT_DOUBLE_EQ(stage().expandGap(), -D);
    EXPECT_FALSE(stage().expandSlotReserved());
    EXPECT_TRUE(stage().expandHostHidden());
    EXPECT_EQ(loop.pendingTimers(), 0u);
    EXPECT_NEAR(capsuleOnScreen().maxY(), stripOnScreen.maxY(), 1e-9) << "the grid is pinned to the caret side";

    // Closing: the bud grows back out.
    show(page(), "nihao", std::nullopt);
    EXPECT_TRUE(stage().isMorphing());
    settle();
    EXPECT_DOUBLE_EQ(stage().expandGap(), 12);
    EXPECT_FALSE(stage().expandHostHidden());
    EXPECT_DOUBLE_EQ(stage().capsuleCornerRadius(), stage().capsuleSize().height / 2);
}

TEST_F(CandidateGlassStageTest, HighlightGlidesInsideTheCapsuleWithoutAMorph) {
    show(page(0, false, 0), "nihao", std::nullopt);
    settle();
    auto highlightX = [&] { return stage().capsuleHost().rootView()->dump()["highlight"]["x"].get<double>(); };
    const double from = highlightX();
    show(page(0, false, 3), "nihao", std::nullopt);  // the arrow key moved the engine's highlight
    EXPECT_FALSE(stage().isMorphing());
    EXPECT_TRUE(stage().capsuleHost().isAnimating());
    loop.advance(0.05);
    const double mid = highlightX();
    EXPECT_GT(mid, from);
    settle();
    EXPECT_GT(highlightX(), mid);
    EXPECT_FALSE(stage().capsuleHost().isAnimating());
    EXPECT_EQ(loop.pendingTimers(), 0u);
}

TEST_F(CandidateGlassStageTest, PagingWithTheSameInputMorphsButTypingDoesNot) {
    show(page(0, false), "nihao", std::nullopt);
    settle();
    show(page(1, false), "nihao", std::nullopt);
    EXPECT_TRUE(stage().isMorphing());
    EXPECT_TRUE(stage().hasGhost());
    settle();
    show(page(2, false), "nihaoma", std::nullopt);
    EXPECT_FALSE(stage().isMorphing());
}

TEST_F(CandidateGlassStageTest, PrepareForHideEndsAMorphSoTheNextShowStartsClean) {
    show(page(), "nihao", std::nullopt);
    settle();
    show(page(), "nihao", std::nullopt, grid());
    loop.advance(0.05);
    ASSERT_TRUE(stage().isMorphing());
    hide();
    EXPECT_FALSE(stage().isMorphing());
    EXPECT_FALSE(stage().hasGhost());
    EXPECT_FALSE(stage().scrollCover());
    EXPECT_FALSE(stage().isExpandAnimating());
    EXPECT_DOUBLE_EQ(stage().scrollMorph(), 1);

    show(page(), "ni", std::nullopt);
    EXPECT_FALSE(stage().isMorphing()) << "a fresh show";
    EXPECT_DOUBLE_EQ(stage().expandGap(), 12) << "the expand bud is set at rest at once";
    EXPECT_EQ(stage().capsuleFrame(), stage().capsuleTarget());
    settle();
    EXPECT_EQ(loop.pendingTimers(), 0u);
}

TEST_F(CandidateGlassStageTest, WheelPagesTheGridOneRowPer24PointsWithTheRemainderCarried) {
    show(page(), "nihao", std::nullopt);
    EXPECT_FALSE(stage().scrollWheel({-50, true, false})) << "the strip leaves the wheel to the default handling";
    EXPECT_TRUE(calls.empty());

    show(page(), "nihao", std::nullopt, grid());
    struct Step {
        ScrollWheelEvent event;
        std::vector<std::string> calls;
        double remainder;
    } steps[] = {
        {{-30, true, false}, {"down"}, -6}, {{-20, false, false}, {"down"}, -2},
        {{-100, false, true}, {}, -2},  // momentum does nothing
        {{10, false, false}, {}, 8},        {{42, false, false}, {"up", "up"}, 2},
        {{5, true, false}, {}, 5},  // a new gesture starts from 0
    };
    for (const auto& step : steps) {
        calls.clear();
        EXPECT_TRUE(stage().scrollWheel(step.event));
        EXPECT_EQ(calls, step.calls) << step.event.scrollingDeltaY;
        EXPECT_DOUBLE_EQ(stage().wheelAccum(), step.remainder) << step.event.scrollingDeltaY;
    }
}

TEST_F(CandidateGlassStageTest, ExpandBudClickTogglesTheGrid) {
    show(page(), "nihao", std::nullopt);
    const Rect bud = stage().expandGlassFrame();
    EXPECT_TRUE(stage().clickAt({bud.midX(), bud.midY()}));
    EXPECT_EQ(calls, std::vector<std::string>{"toggle"});

    // A candidate of the strip, through the capsule host.
    calls.clear();
    const Rect capsule = stage().capsuleFrame();
    EXPECT_TRUE(stage().clickAt({capsule.minX() + 20, capsule.midY()}));
    EXPECT_EQ(calls, std::vector<std::string>{"select 0"});

    show(page(), "nihao", std::nullopt, grid());
    settle();
    calls.clear();
    const Rect tucked = stage().expandGlassFrame();
    stage().clickAt({tucked.midX(), tucked.midY()});
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "toggle"), 0) << "a hidden bud takes no clicks";
}

TEST_F(CandidateGlassStageTest, DirectionChangeWhileVisibleMorphsWithoutAGhost) {
    show(page(), "nihao", std::nullopt);
    settle();
    EXPECT_FALSE(stage().growsUp());
    const Rect before = capsuleOnScreen();
    window->caret = Rect(300, 20, 2, 18);  // near the bottom of the screen
    show(page(), "nihaom", std::nullopt);
    EXPECT_TRUE(stage().growsUp());
    EXPECT_TRUE(stage().isMorphing());
    EXPECT_FALSE(stage().hasGhost());
    EXPECT_NEAR(capsuleOnScreen().minY(), before.minY(), 1e-9) << "the capsule starts from its old place";
    settle();
    EXPECT_DOUBLE_EQ(capsuleOnScreen().minY(), window->caret.maxY() + 6 + M);
    EXPECT_EQ(loop.pendingTimers(), 0u);
}

TEST_F(CandidateGlassStageTest, NearbyShapesMergeInTheGlassContainer) {
    show(page(), "nihao", "hello");
    auto merged = [&] {
        const auto dump = window->panel().dump();
        return dump["content"]["root"]["children"][0]["merged"].get<int>();
    };
    // At first the tip bud lies inside the capsule; while it grows out it stays
    // joined through a neck, and at rest (12 points off) the shapes stand apart.
    loop.advance(0.05);
    EXPECT_GE(merged(), 1);
    settle();
    EXPECT_EQ(merged(), 0);
}


TEST_F(CandidateGlassStageTest, KeptGlassLaysDownTheSamePixelsAsDrawingItAfresh) {
    // The states follow one another with the kept images left in place, so a kept
    // glass that no longer fits the stage would show; each state is drawn three
    // times (drawn at once, made and kept, laid down again).
    struct State {
        const char* name;
        std::function<void()> reach;
    };
    const std::vector<State> states = {
        {"strip", [&] { show(page(), "nihao", std::nullopt); settle(); }},
        {"tip growing out through a neck", [&] { show(page(), "nihao", "hello"); loop.advance(0.05); }},
        {"tip at rest", [&] { settle(); }},
        {"fewer candidates", [&] {
             auto s = page();
             s.candidates.resize(2);
             show(s, "ni", "hello");
             settle();
         }},
        {"grid", [&] { show(page(), "nihao", std::nullopt, grid()); settle(); }},
        {"strip again", [&] { show(page(), "nihao", std::nullopt); settle(); }},
    };
    DrawingCache::shared().clear();
    for (const State& state : states) {
        state.reach();
        for (const Appearance appearance : {Appearance::light, Appearance::dark})
            for (const double scale : {1.0, 2.0}) {
                SCOPED_TRACE(std::string(state.name) + (appearance == Appearance::dark ? " dark" : " light") +
                             " at " + std::to_string(scale));
                const Size size = window->panel().frame().size;
                CairoCanvas fresh(size, scale, appearance);
                testing::DrawnAnew uncached(fresh);
                window->panel().render(uncached);
                for (int drawing = 0; drawing < 3; ++drawing) {
                    CairoCanvas kept(size, scale, appearance);
                    window->panel().render(kept);
                    EXPECT_EQ(testing::largestDifference(kept, fresh), 0) << "drawing " << drawing;
                }
            }
    }
    // One glass image per state, scale and appearance, not one per drawing.
    EXPECT_GE(DrawingCache::shared().count("glassContainer"), 1u);
    EXPECT_LE(DrawingCache::shared().count("glassContainer"), states.size() * 4);
}

TEST_F(CandidateGlassStageTest, GlassOverOtherDrawingFrostsWhatLiesUnderIt) {
    // A panel drawn over a desktop (as the previews compose it), the same shape
    // again and again, as a second scene in light and dark would be: each drawing
    // must blur the stripes under it, not a clear backdrop kept from before. Drawn
    // at once, and recorded to be replayed later as the panel's host does.
    show(page(), "nihao", "hello");
    settle();
    const Size size = window->panel().frame().size;
    auto desktop = [&](Canvas& canvas) {
        const Color colours[] = {Color::srgb(0.9, 0.2, 0.1), Color::srgb(0.1, 0.3, 0.9), Color::srgb(0.95, 0.9, 0.2)};
        for (int i = 0; i * 7.0 < size.width; ++i)
            canvas.fill(Path::rect(Rect(i * 7.0, 0, 7, size.height)), colours[i % 3]);
    };
    auto recorded = [&](CairoCanvas& canvas) {
        DeferredCanvas kept(canvas.pixelScale(), canvas.appearance());
        window->panel().render(kept);
        kept.replay(canvas);
    };
    const std::vector<std::pair<const char*, std::function<void(CairoCanvas&)>>> ways = {
        {"at once", [&](CairoCanvas& canvas) { window->panel().render(canvas); }},
        {"recorded", recorded},
    };
    DrawingCache::shared().clear();
    for (const auto& [way, render] : ways)
        for (const Appearance appearance : {Appearance::light, Appearance::dark})
            for (const double scale : {1.0, 2.0}) {
                SCOPED_TRACE(std::string(way) + (appearance == Appearance::dark ? " dark" : " light") + " at " +
                             std::to_string(scale));
                CairoCanvas fresh(size, scale, appearance);
                testing::DrawnAnew uncached(fresh);
                desktop(uncached);
                window->panel().render(uncached);
                for (int drawing = 0; drawing < 3; ++drawing) {
                    CairoCanvas over(size, scale, appearance);
                    desktop(over);
                    render(over);
                    EXPECT_EQ(testing::largestDifference(over, fresh), 0) << "drawing " << drawing;
                }
            }
    // On the panel's own clear stage the recorded glass is still kept.
    DrawingCache::shared().clear();
    for (int drawing = 0; drawing < 2; ++drawing) {
        CairoCanvas canvas(size, 2, Appearance::light);
        recorded(canvas);
    }
    EXPECT_GE(DrawingCache::shared().count("glassContainer"), 1u);
}

}  // namespace
}  // namespace sivo
