#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/base/MainLoop.h"
#include "platform/graphics/RecordingCanvas.h"
#include "platform/ui/ViewKit.h"

namespace sivo::ui {
namespace {

class ScrollViewTest : public ::testing::Test {
protected:
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    HostingView host;
    int made = 0;

    // A 100-high window of `count` rows, 20 points each, built lazily.
    void rows(int count) {
        host.setRootBuilder([this, count] {
            return scrollView(lazyVStack(count, [this](int i) {
                ++made;
                return frame(text("row " + std::to_string(i), Font::system(11)), FrameSpec::fixed(std::nullopt, 20));
            }));
        });
        host.setFrameSize({200, 100});
    }
    const ScrollView& scroll() { return static_cast<const ScrollView&>(*host.rootView()); }
    const LazyVStackView& stack() { return static_cast<const LazyVStackView&>(*host.rootView()->children()[0]); }
};

TEST_F(ScrollViewTest, LazyRowsAreMadeOnlyNearTheViewport) {
    rows(500);
    EXPECT_DOUBLE_EQ(scroll().contentHeight(), 500 * 20);
    const auto built = stack().builtRows();
    ASSERT_FALSE(built.empty());
    EXPECT_EQ(built.front(), 0);
    EXPECT_LT(built.back(), 20);  // a window of 100 shows five rows, plus a margin
    EXPECT_LT(made, 25);

    // A hundred wheel lines down: rows there are made, the first ones not again.
    for (int i = 0; i < 100; ++i) host.handle(Event::wheel({50, 50}, -1));
    EXPECT_DOUBLE_EQ(scroll().offset(), 100 * ScrollView::kLineHeight);
    const auto later = stack().builtRows();
    EXPECT_TRUE(std::count(later.begin(), later.end(), 2400 / 20));
    const auto& children = stack().children();
    EXPECT_LT(children.size(), 25u);
    // Placed rows stand where all rows before them would: the offset shows row 120 at the top.
    for (const auto& row : children) {
        if (row->treePath() == stack().treePath() + "/120") {
            EXPECT_DOUBLE_EQ(row->frame().minY(), 0);
        }
    }
}

TEST_F(ScrollViewTest, WheelAndTouchpadScrollWithinTheContentAndTheOffsetSurvivesRebuilds) {
    rows(10);  // 200 high in a 100-high view: at most 100 of scrolling
    EXPECT_EQ(host.handle(Event::wheel({50, 50}, 1)), EventDisposition::ignored);  // already at the top
    host.handle(Event::touchpad({50, 50}, 0, Event::Phase::began));
    EXPECT_EQ(host.handle(Event::touchpad({50, 50}, -30, Event::Phase::changed)), EventDisposition::handled);
    EXPECT_DOUBLE_EQ(scroll().offset(), 30);
    host.rebuild();
    EXPECT_DOUBLE_EQ(scroll().offset(), 30);
    host.handle(Event::wheel({50, 50}, -10));
    EXPECT_DOUBLE_EQ(scroll().offset(), 100);
    EXPECT_EQ(host.handle(Event::wheel({50, 50}, -1)), EventDisposition::ignored);
    // The content moved up by the offset, clipped to the view; the indicator shows.
    EXPECT_DOUBLE_EQ(stack().frame().minY(), -100);
    RecordingCanvas canvas(Appearance::light);
    host.draw(canvas);
    EXPECT_EQ(canvas.items().front().op, "clip");
    EXPECT_EQ(canvas.items().back().op, "fill");
    EXPECT_NEAR(canvas.items().back().bounds.maxY(), 98, 1e-9);  // at the bottom of its track
}

TEST_F(ScrollViewTest, ContentThatFitsDoesNotScrollOrShowAnIndicator) {
    rows(3);
    EXPECT_EQ(host.handle(Event::wheel({50, 50}, -5)), EventDisposition::ignored);
    RecordingCanvas canvas(Appearance::light);
    host.draw(canvas);
    for (const auto& item : canvas.items()) EXPECT_NE(item.op, "fill");
}

}  // namespace
}  // namespace sivo::ui
