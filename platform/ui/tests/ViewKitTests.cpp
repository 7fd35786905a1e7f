#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/base/MainLoop.h"
#include "platform/graphics/RecordingCanvas.h"
#include "platform/ui/ViewKit.h"

namespace sivo::ui {
namespace {

class ViewKitTest : public ::testing::Test {
protected:
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    HostingView host;

    // A fixed-size box (a shape in a frame).
    static ViewPtr box(double w, double h, Color c = Color::black()) {
        FrameSpec f;
        f.width = w;
        f.height = h;
        return frame(shape({}, c), f);
    }
    const View& child(std::initializer_list<std::size_t> path) {
        const View* v = host.rootView().get();
        for (auto i : path) v = v->children().at(i).get();
        return *v;
    }
};

TEST_F(ViewKitTest, StacksPlaceChildrenWithSpacingAlignmentAndPadding) {
    host.setRootView(padding(
        hstack({box(10, 20), box(30, 10), vstack({box(5, 5), box(15, 5)}, HAlign::trailing, 3)}, VAlign::center, 4),
        EdgeInsets{1, 2, 3, 4}));
    const Size fit = host.fittingSize();
    EXPECT_EQ(fit, (Size{2 + 10 + 4 + 30 + 4 + 15 + 4, 1 + 20 + 3}));
    host.setFrameSize(fit);
    EXPECT_EQ(child({0, 0}).frame(), Rect(2, 1, 10, 20));
    EXPECT_EQ(child({0, 1}).frame(), Rect(16, 6, 30, 10));  // centred vertically
    EXPECT_EQ(child({0, 2}).frame(), Rect(50, 4.5, 15, 13));
    EXPECT_EQ(child({0, 2, 0}).frame(), Rect(60, 4.5, 5, 5));  // trailing edge of the column
    EXPECT_EQ(child({0, 2, 1}).frame(), Rect(50, 12.5, 15, 5));

    // A larger window centres the root; a spacer takes the extra room of its stack.
    host.setRootView(hstack({box(10, 10), spacer(), box(10, 10)}, VAlign::top, 0));
    host.setFrameSize({100, 30});
    EXPECT_EQ(child({2}).frame(), Rect(90, 10, 10, 10));
}

TEST_F(ViewKitTest, FirstBaselineAlignmentLinesUpTextOfDifferentSizes) {
    host.setRootView(
        hstack({text("Ag", Font::system(24)), text("Ag", Font::system(11)), box(6, 6)}, VAlign::firstTextBaseline, 2));
    host.setFrameSize(host.fittingSize());
    const auto& big = static_cast<const TextView&>(child({0}));
    const auto& small = static_cast<const TextView&>(child({1}));
    EXPECT_NEAR(big.frame().minY() + big.layout().baseline(), small.frame().minY() + small.layout().baseline(), 1e-9);
    EXPECT_GT(small.frame().minY(), big.frame().minY());
    // A view without text stands on the baseline.
    EXPECT_NEAR(child({2}).frame().maxY(), big.frame().minY() + big.layout().baseline(), 1e-9);
}

TEST_F(ViewKitTest, TextBuiltAnewIsMeasuredForWhatItNowSays) {
    // Trees built anew on every frame share their texts' layouts: a text that changes
    // (or is offered another width) must still take its own size.
    std::string label = "one";
    double width = 400;
    const std::string prose = "a long line of words that wraps when it is offered a narrow width";
    host.setRootBuilder([&] {
        TextStyle wrapping;
        wrapping.multiline = true;
        return vstack({text(label, Font::system(13)), frame(text(prose, Font::system(13), Color::primary(), wrapping),
                                                             FrameSpec::fixed(width, 200))},
                      HAlign::leading, 0);
    });
    host.setFrameSize({500, 300});
    const Size short1 = child({0}).frame().size;
    const double oneLine = child({1, 0}).frame().height();
    EXPECT_EQ(short1, TextLayout("one", Font::system(13)).size());

    label = "one two three";
    host.rebuild();
    EXPECT_EQ(child({0}).frame().size, TextLayout("one two three", Font::system(13)).size());
    EXPECT_GT(child({0}).frame().width(), short1.width);
    label = "one";
    host.rebuild();
    EXPECT_EQ(child({0}).frame().size, short1);

    width = 100;
    host.rebuild();
    EXPECT_GT(child({1, 0}).frame().height(), 2 * oneLine);
    width = 400;
    host.rebuild();
    EXPECT_EQ(child({1, 0}).frame().height(), oneLine);
}

TEST_F(ViewKitTest, FramesAlignTheirContent) {
    const struct {
        Alignment alignment;
        Rect expected;
    } cases[] = {
        {Alignment::center(), Rect(20, 15, 10, 10)},
        {Alignment::leading(), Rect(0, 15, 10, 10)},
        {Alignment::trailing(), Rect(40, 15, 10, 10)},
        {Alignment::topLeading(), Rect(0, 0, 10, 10)},
    };
    for (const auto& c : cases) {
        FrameSpec f;
        f.width = 50;
        f.height = 40;
        f.alignment = c.alignment;
        host.setRootView(frame(box(10, 10), f));
        host.setFrameSize({50, 40});
        EXPECT_EQ(child({0}).frame(), c.expected);
    }
    FrameSpec flexible;
    flexible.maxWidth = std::numeric_limits<double>::infinity();
    flexible.minHeight = 30;
    host.setRootView(frame(box(10, 10), flexible));
    host.setFrameSize({70, 30});
    EXPECT_EQ(host.rootView()->frame(), Rect(0, 0, 70, 30));
}

TEST_F(ViewKitTest, ClicksReachTheTopmostTapThroughScaleAndMask) {
    int outer = 0, inner = 0;
    auto button = onTap(
        box(20, 20), [&] { ++inner; }, ShapeSpec::capsule());
    auto scaled = scaleEffect(padding(button, EdgeInsets::all(10)), Animated::fixed(0.5), UnitPoint::topLeading());
    host.setRootView(mask(onTap(scaled, [&] { ++outer; }), ShapeSpec::rounded(4), {Animated::fixed(20), std::nullopt},
                          Alignment::leading()));
    host.setFrameSize({40, 40});
    // Scaled by half about the top-left corner: the button now spans 5…15.
    EXPECT_TRUE(host.click({10, 10}));
    EXPECT_EQ(inner, 1);
    EXPECT_TRUE(host.click({18, 18}));  // outside the button, inside the mask: the outer tap
    EXPECT_EQ(outer, 1);
    EXPECT_FALSE(host.click({30, 20}));  // masked away
    EXPECT_EQ(inner + outer, 2);

    // Transparent content takes no clicks.
    host.setRootView(opacity(onTap(box(10, 10), [&] { ++inner; }), Animated::fixed(0)));
    host.setFrameSize({10, 10});
    EXPECT_FALSE(host.click({5, 5}));
}

// Moved by whole points, a box is drawn and takes clicks at the rounded offset (its
// drawing the same at every offset), and a plain offset where it is laid out.
TEST_F(ViewKitTest, AnOffsetByWholePointsDrawsAndTakesClicksWhereTheBoxLands) {
    struct Case {
        bool wholePoints;
        double dx;
        double drawnX;
    };
    for (const Case c : {Case{true, 20.4, 20}, Case{true, 20.6, 21}, Case{false, 20.4, 20.4}}) {
        SCOPED_TRACE(::testing::Message() << c.wholePoints << " " << c.dx);
        int taps = 0;
        auto tappable = onTap(box(10, 10), [&] { ++taps; });
        host.setRootView(frame(c.wholePoints ? offsetByWholePoints(tappable, Animated::fixed(c.dx), Animated::fixed(0))
                                             : offset(tappable, Animated::fixed(c.dx), Animated::fixed(0)),
                               FrameSpec::fixed(40, 10, Alignment::topLeading())));
        host.setFrameSize({40, 10});
        RecordingCanvas recording(Appearance::light);
        host.draw(recording);
        ASSERT_EQ(recording.items().size(), 1u);
        EXPECT_NEAR(recording.items()[0].bounds.minX(), c.drawnX, 1e-9);
        EXPECT_FALSE(host.click({c.drawnX - 0.2, 5}));
        EXPECT_TRUE(host.click({c.drawnX + 9.8, 5}));
        EXPECT_EQ(taps, 1);
    }
}

TEST_F(ViewKitTest, AnimatedPropertiesMoveOnlyWhenTheirKeyChangesAndLeaveNoTimer) {
    // Shown/hidden drives the opacity; the text inside may change without animating.
    bool shown = false;
    std::string label = "a";
    host.setRootBuilder([&] {
        return opacity(text(label, Font::system(13)), {shown ? 1.0 : 0.0, Animation::easeOut(0.2), shown ? 1.0 : 0.0});
    });
    host.setFrameSize({40, 20});
    auto currentOpacity = [&] { return static_cast<const OpacityView&>(*host.rootView()).currentOpacity(); };
    EXPECT_EQ(currentOpacity(), 0);
    EXPECT_EQ(loop.pendingTimers(), 0u);

    shown = true;
    host.rebuild();
    EXPECT_EQ(currentOpacity(), 0);
    EXPECT_TRUE(host.isAnimating());
    EXPECT_EQ(loop.pendingTimers(), 1u);
    loop.advance(0.1);
    const double mid = currentOpacity();
    EXPECT_GT(mid, 0.5);
    EXPECT_LT(mid, 1);

    // A rebuild for another reason keeps the running animation.
    label = "ab";
    host.rebuild();
    EXPECT_NEAR(currentOpacity(), mid, 1e-9);

    loop.advance(0.2);
    EXPECT_EQ(currentOpacity(), 1);
    EXPECT_FALSE(host.isAnimating());
    EXPECT_EQ(loop.pendingTimers(), 0u);
}

TEST_F(ViewKitTest, AFramePacerThatRunsTheFramesReplacesTheTimerAndOneThatDeclinesLeavesItRunning) {
    bool shown = false;
    host.setRootBuilder([&] {
        return opacity(text("a", Font::system(13)), {shown ? 1.0 : 0.0, Animation::easeOut(0.2), shown ? 1.0 : 0.0});
    });
    host.setFrameSize({40, 20});
    auto currentOpacity = [&] { return static_cast<const OpacityView&>(*host.rootView()).currentOpacity(); };
    bool onScreen = true;
    std::vector<bool> asked;
    host.setFramePacer([&](bool running) {
        asked.push_back(running);
        return onScreen;
    });

    shown = true;
    host.rebuild();
    ASSERT_EQ(asked.back(), true);
    EXPECT_EQ(loop.pendingTimers(), 0u);
    // Time alone moves nothing: the frames are the pacer's.
    loop.advance(0.1);
    EXPECT_EQ(currentOpacity(), 0);
    host.tick();
    const double mid = currentOpacity();
    EXPECT_GT(mid, 0.5);
    EXPECT_LT(mid, 1);

    // Off screen the pacer declines and the views' own timer carries the animation on.
    onScreen = false;
    host.tick();
    EXPECT_EQ(loop.pendingTimers(), 1u);
    loop.advance(0.2);
    EXPECT_EQ(currentOpacity(), 1);
    EXPECT_FALSE(host.isAnimating());
    EXPECT_EQ(asked.back(), false);
    EXPECT_EQ(loop.pendingTimers(), 0u);

    // A pacer taken away while frames are wanted hands them back to the timer.
    onScreen = true;
    shown = false;
    host.rebuild();
    EXPECT_EQ(loop.pendingTimers(), 0u);
    host.setFramePacer(nullptr);
    EXPECT_EQ(asked.back(), false);
    EXPECT_EQ(loop.pendingTimers(), 1u);
    loop.advance(0.3);
    EXPECT_EQ(currentOpacity(), 0);
    EXPECT_EQ(loop.pendingTimers(), 0u);
}

TEST_F(ViewKitTest, DumpAndDisplayListShowWhatWasLaidOutAndDrawn) {
    host.setRootView(background(padding(text("你好", Font::system(13), Color::primary()), EdgeInsets::all(4)),
                                shape(ShapeSpec::capsule(), Color::accent()), {Animated::fixed(80), std::nullopt},
                                Alignment::leading()));
    host.setFrameSize(host.fittingSize());
    const auto dump = host.layoutDump();
    EXPECT_EQ(dump["root"]["kind"], "background");
    EXPECT_EQ(dump["root"]["children"][0]["children"][0]["text"], "你好");
    EXPECT_EQ(dump["root"]["children"][1]["frame"]["width"], 80.0);

    RecordingCanvas dark(Appearance::dark);
    host.draw(dark);
    ASSERT_EQ(dark.items().size(), 2u);
    EXPECT_EQ(dark.items()[0].op, "fill");  // the background first
    EXPECT_EQ(dark.items()[0].bounds.width(), 80);
    EXPECT_EQ(dark.items()[0].color, Color::accent().resolve(Appearance::dark));
    EXPECT_EQ(dark.items()[1].op, "text");
    EXPECT_EQ(dark.items()[1].color, (Rgba{1, 1, 1, 0.85}));
    EXPECT_EQ(dark.displayList()[1]["text"], "你好");
}

}  // namespace
}  // namespace sivo::ui
