#include <gtest/gtest.h>

#include "shell/archive/DeckLayout.h"

namespace sivo {
namespace {

DeckLayout deck(int count, int page, std::optional<Point> cursor = std::nullopt) {
    DeckLayout l;
    l.size = {560, 400};
    l.count = count;
    l.windowStart = page * DeckLayout::kPageSize;
    l.cursor = cursor;
    return l;
}

TEST(DeckLayout, PageZeroWithoutPointerPlacesScalesAndRevealsAlongTheQueue) {
    const DeckLayout l = deck(10, 0);
    EXPECT_DOUBLE_EQ(l.focus(), 0);
    EXPECT_EQ(l.focusIndex(), 0);
    struct Row {
        Point center;
        double scale, reveal;
    };
    const Row rows[] = {{{535, 279}, 1.11, 1},
                        {{502.23, 316.53}, 1.0551, 0.5006},
                        {{469.47, 358.37}, 1.0069, 0.0628},
                        {{436.70, 387.15}, 1.0002, 0.002},
                        {{403.94, 410.74}, 1, 0},
                        {{371.17, 433.71}, 1, 0}};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(l.center(i).x, rows[i].center.x, 0.01);
        EXPECT_NEAR(l.center(i).y, rows[i].center.y, 0.01);
        EXPECT_NEAR(l.scale(i), rows[i].scale, 0.0001);
        EXPECT_NEAR(l.reveal(i), rows[i].reveal, 0.0001);
    }
    EXPECT_NEAR(l.lift(0), 40, 1e-9);
    EXPECT_NEAR(l.lift(1), 25.4, 0.05);
    std::vector<int> expected;
    for (int i = -4; i <= 7; ++i) expected.push_back(i);
    EXPECT_EQ(l.visibleIndices(), expected);
}

TEST(DeckLayout, ThePointerProjectsOntoTheQueueWithinThePage) {
    struct Case {
        int count, page;
        Point cursor;
        double focus;
        int focusIndex;
    };
    const Case cases[] = {
        {10, 0, {450, 380}, 2.615, 3},  // the Part's worked example
        {10, 0, {600, 100}, 0, 0},      // above and right of the anchor: the first card
        {10, 0, {0, 800}, 5, 5},        // far down-left: the page's last card
        {10, 1, {0, 800}, 9, 9},        // page 1 holds four: the focus stops at 9
        {1, 0, {0, 800}, 0, 0},         // one meeting: always its card
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " on page " << c.page);
        const DeckLayout l = deck(c.count, c.page, c.cursor);
        EXPECT_NEAR(l.focus(), c.focus, 0.001);
        EXPECT_EQ(l.focusIndex(), c.focusIndex);
    }
}

TEST(DeckLayout, PlaceholdersAndFadesAroundTheSecondPage) {
    const DeckLayout l = deck(10, 1);
    EXPECT_EQ(l.focusableCount(), 4);
    for (int i = 6; i <= 9; ++i) EXPECT_TRUE(l.isRealCard(i)) << i;
    for (int i : {2, 3, 4, 5, 10, 11, 12, 13}) EXPECT_FALSE(l.isRealCard(i)) << i;
    EXPECT_EQ(l.contextFade(10), 1);
    EXPECT_EQ(l.contextFade(11), 1);
    EXPECT_NEAR(l.contextFade(12), 2.0 / 3, 1e-9);
    EXPECT_NEAR(l.contextFade(13), 1.0 / 3, 1e-9);
    const double before[] = {0.2, 0.4, 0.6, 0.8};
    for (int i = 2; i <= 5; ++i) EXPECT_NEAR(l.contextFade(i), before[i - 2], 1e-9) << i;
    EXPECT_EQ(l.overviewIndex(), 6);
}

TEST(DeckLayout, ShearAndPageIndicatorPlacement) {
    const DeckLayout l = deck(7, 0);
    const Transform t = l.shear();
    // The centre stays; x stays; y grows by tan 20° per point right of the centre.
    const Point c = t.apply(Point{84, 52});
    EXPECT_NEAR(c.x, 84, 1e-9);
    EXPECT_NEAR(c.y, 52, 1e-9);
    const Point right = t.apply(Point{168, 52});
    EXPECT_NEAR(right.x, 168, 1e-9);
    EXPECT_NEAR(right.y, 52 + 84 * 0.36397, 0.001);
    EXPECT_EQ(l.paginatorTrailingPadding(32), -7);
    EXPECT_EQ(l.paginatorBottomPadding(100), 273);
}

}  // namespace
}  // namespace sivo
