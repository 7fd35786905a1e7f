#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "platform/graphics/RecordingCanvas.h"
#include "shell/learning/LearnedToastView.h"

namespace sivo::learning {
namespace {

using Learned = CorrectionLexicon::Learned;

class ToastClock : public ::testing::Test {
protected:
    LearnedToastView::Clock at(double t) const { return view.clock(t); }

    LearnedToastModel model{0};
    LearnedToastView view{&model, nullptr, SivoTheme(), nullptr};
};

TEST_F(ToastClock, EachPairOwnsASlotOfHoldSwapAndStay) {
    model.setPairs({{"张伟", "章伟", "zhangwei"}, {"立布莱姆", "librime", ""}, {"斯沃", "Sivo", ""}});
    struct Case {
        double t;
        std::size_t index;
        double swap;
        std::optional<double> sweep;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases{
        {-1, 0, 0, 0},
        {nan, 0, 0, 0},
        {0.9, 0, 0, 0},       // the recognised form alone until 0.9 s
        {1.25, 0, 0.5, 0.5},  // half way through the cross-fade
        {1.6, 0, 1, 1},       // the user's word from 1.6 s
        {3.79, 0, 1, 1},
        {3.8, 1, 0, 0},  // the next pair's slot
        {4.7 + 0.175, 1, 0.15625, 0.25},
        {9.2, 2, 1, 1},  // the third word fully shown
        {30, 2, 1, 1},   // and staying after its slot
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        const auto clock = at(c.t);
        EXPECT_EQ(clock.index, c.index);
        EXPECT_NEAR(clock.swap, c.swap, 1e-9);
        ASSERT_EQ(clock.sweep.has_value(), c.sweep.has_value());
        if (c.sweep) {
            EXPECT_NEAR(*clock.sweep, *c.sweep, 1e-9);
        }
        EXPECT_NEAR(view.oldOpacity(c.index, clock), 1 - c.swap, 1e-9);
        EXPECT_NEAR(view.newOpacity(c.index, clock), c.swap, 1e-9);
        EXPECT_EQ(view.oldOpacity(c.index + 1, clock), 0);
    }
    EXPECT_EQ(view.symbolName(), "character.book.closed.fill");
}

TEST_F(ToastClock, UndoneShowsTheWordsGoneAndHabitsAloneHaveNoLight) {
    model.setPairs({{"张伟", "章伟", "zhangwei"}});
    model.setUndone(true);
    const auto undone = at(1.25);
    EXPECT_EQ(undone.swap, 1);
    EXPECT_FALSE(undone.sweep);
    EXPECT_EQ(view.newOpacity(0, undone), 0);
    EXPECT_EQ(view.symbolName(), "arrow.uturn.backward");

    model.setUndone(false);
    model.setPairs({});
    model.setHabitsOnly(true);
    EXPECT_FALSE(at(1.25).sweep);
    EXPECT_EQ(view.symbolName(), "sparkles");
}

TEST(ToastLight, ABandOfWhiteScreenedAndBlurredSweepsFromBeforeTheLeftToPastTheRight) {
    const Size size{200, 38};
    for (double s : {0.0, 1.0}) {
        RecordingCanvas canvas(Appearance::dark);
        LearnedToastView::sweepLight(canvas, size, s);
        EXPECT_TRUE(canvas.items().empty()) << s;
    }
    RecordingCanvas none(Appearance::dark);
    LearnedToastView::sweepLight(none, size, std::nullopt);
    EXPECT_TRUE(none.items().empty());

    struct Case {
        double s, centre;
    };
    for (const Case c : {Case{0.5, 100}, Case{0.01, -37.2}, Case{0.99, 237.2}}) {
        SCOPED_TRACE(c.s);
        RecordingCanvas canvas(Appearance::dark);
        LearnedToastView::sweepLight(canvas, size, c.s);
        ASSERT_EQ(canvas.items().size(), 2u);
        EXPECT_EQ(canvas.items()[0].op, "layer");
        EXPECT_EQ(canvas.items()[0].blend, BlendMode::screen);
        EXPECT_EQ(canvas.items()[0].radius, 3);
        const auto& fill = canvas.items()[1];
        EXPECT_EQ(fill.op, "fill");
        EXPECT_EQ(fill.bounds, Rect(0, 0, 200, 38));
        ASSERT_TRUE(fill.gradient);
        EXPECT_EQ(fill.gradient->kind, Gradient::Kind::linear);
        EXPECT_NEAR(fill.gradient->start.x, c.centre - 36, 1e-9);
        EXPECT_NEAR(fill.gradient->end.x, c.centre + 36, 1e-9);
        ASSERT_EQ(fill.gradient->stops.size(), 3u);
        const double alphas[] = {0, 0.75, 0};
        for (int i = 0; i < 3; ++i) {
            const Rgba rgba = fill.gradient->stops[i].color.resolve(Appearance::dark);
            EXPECT_EQ(rgba.r, 1);
            EXPECT_NEAR(rgba.a, alphas[i], 1e-9);
        }
    }
}

}  // namespace
}  // namespace sivo::learning
