#include <gtest/gtest.h>

#include <vector>

#include "platform/base/MainLoop.h"
#include "platform/ui/TrailingFlowLayout.h"
#include "platform/ui/ViewKit.h"

namespace sivo {
namespace {

TEST(TrailingFlowLayout, RowsCloseOnlyWhenTheNextItemWouldBeWider) {
    struct Case {
        std::vector<double> widths;
        double maxWidth;
        std::vector<std::vector<std::size_t>> rows;
        std::vector<double> rowWidths;
    };
    const std::vector<Case> cases{
        {{40, 50, 30}, 100, {{0, 1}, {2}}, {94, 30}}, {{40, 50, 30}, 94, {{0, 1}, {2}}, {94, 30}},
        {{40, 50, 30}, 93, {{0}, {1, 2}}, {40, 84}},  {{150}, 100, {{0}}, {150}},
        {{150, 10}, 100, {{0}, {1}}, {150, 10}},      {{}, 100, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxWidth);
        std::vector<Size> sizes;
        for (double w : c.widths) sizes.push_back({w, 10});
        const auto rows = TrailingFlowLayout::rows(sizes, 4, c.maxWidth);
        ASSERT_EQ(rows.size(), c.rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].indices, c.rows[i]);
            EXPECT_DOUBLE_EQ(rows[i].width, c.rowWidths[i]);
        }
    }
    const auto two = TrailingFlowLayout::rows({{40, 20}, {50, 30}, {30, 10}}, 4, 100);
    EXPECT_EQ(TrailingFlowLayout::sizeThatFits(two, 3), (Size{94, 30 + 3 + 10}));
    EXPECT_EQ(TrailingFlowLayout::sizeThatFits({}, 3), (Size{0, 0}));
}

TEST(TrailingFlowLayout, RowsEndAtTheTrailingEdgeWithItemsCentredInTheirRow) {
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    auto box = [](double w, double h) { return ui::frame(ui::shape({}, Color::black()), ui::FrameSpec::fixed(w, h)); };
    struct Case {
        std::vector<Size> items;
        std::vector<Rect> frames;
    };
    const std::vector<Case> cases{
        {{{40, 20}, {50, 30}, {30, 10}}, {{6, 5, 40, 20}, {50, 0, 50, 30}, {70, 34, 30, 10}}},
        {{{150, 10}}, {{-50, 0, 150, 10}}},
    };
    for (const auto& c : cases) {
        std::vector<ui::ViewPtr> items;
        for (Size s : c.items) items.push_back(box(s.width, s.height));
        TrailingFlowLayout flow(items, 4, 4);
        ui::LayoutPass pass;
        flow.place(Rect(0, 0, 100, 60), pass);
        ASSERT_EQ(flow.children().size(), c.frames.size());
        for (std::size_t i = 0; i < c.frames.size(); ++i) EXPECT_EQ(flow.children()[i]->frame(), c.frames[i]) << i;
    }
}

}  // namespace
}  // namespace sivo
