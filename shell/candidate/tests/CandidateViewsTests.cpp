#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/base/MainLoop.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/ViewKit.h"
#include "shell/candidate/CandidateTheme.h"
#include "shell/candidate/CandidateViews.h"

namespace sivo {
namespace {

RimeContextSnapshot page(int count, std::int64_t pageNumber, bool lastPage, std::int64_t highlighted = 0) {
    RimeContextSnapshot s;
    s.preedit = "ni hao";
    const char* texts[] = {"你好", "拟好", "你", "尼", "泥", "妮"};
    for (int i = 0; i < count; ++i) s.candidates.push_back({texts[i % 6], std::nullopt});
    s.pageNumber = pageNumber;
    s.isLastPage = lastPage;
    s.highlightedIndex = highlighted;
    s.pageSize = 6;
    return s;
}

std::vector<std::string> texts(const ui::View& root) {
    std::vector<std::string> out;
    for (const auto* v : root.findAll("text")) out.push_back(v->dump()["text"].get<std::string>());
    return out;
}

bool has(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

// Rows of span-1 items "a0", "a1", ...
CandidateScrollData grid(std::vector<int> rowLengths, std::int64_t currentRow, std::int64_t highlight) {
    CandidateScrollData data;
    std::int64_t g = 0;
    for (int n : rowLengths) {
        std::vector<CandidateScrollItem> row;
        for (int i = 0; i < n; ++i, ++g) row.push_back({g, {"字" + std::to_string(g), std::nullopt}, 1});
        data.rows.push_back(row);
    }
    data.currentRow = currentRow;
    data.highlightedGlobal = highlight;
    data.columns = 6;
    return data;
}

class CandidateViews : public ::testing::Test {
protected:
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    CandidateTheme theme;
    ui::HostingView host;

    void show(ui::ViewPtr root) {
        host.setRootView(root);
        host.setFrameSize(host.fittingSize());
    }
    nlohmann::json highlight() { return host.rootView()->dump()["highlight"]; }
    // The frames of the tappable parts, in order.
    std::vector<Rect> taps() {
        std::vector<Rect> out;
        for (const auto* v : host.rootView()->findAll("tap")) out.push_back(v->frame());
        return out;
    }
};

TEST_F(CandidateViews, StripShowsThePageArrowsThatApply) {
    struct Case {
        std::int64_t pageNumber;
        bool lastPage, previous, next;
    } cases[] = {{0, false, false, true}, {1, false, true, true}, {0, true, false, false}, {2, true, true, false}};
    for (const auto& c : cases) {
        show(CandidateRowStrip{CandidatePage::from(page(4, c.pageNumber, c.lastPage)), theme, nullptr}.body());
        const auto t = texts(*host.rootView());
        EXPECT_EQ(has(t, "\u2039"), c.previous) << c.pageNumber << c.lastPage;
        EXPECT_EQ(has(t, "\u203A"), c.next) << c.pageNumber << c.lastPage;
        EXPECT_EQ(taps().size(), 4u + c.previous + c.next);
    }
}

TEST_F(CandidateViews, TapsReachTheCallbacks) {
    std::vector<std::string> calls;
    auto actions = std::make_shared<CandidateStageActions>();
    actions->onSelect = [&](std::int64_t i) { calls.push_back("select " + std::to_string(i)); };
    actions->onPageUp = [&] { calls.push_back("up"); };
    actions->onPageDown = [&] { calls.push_back("down"); };
    actions->onSelectGlobal = [&](std::int64_t g) { calls.push_back("global " + std::to_string(g)); };
    actions->onToggleScroll = [&] { calls.push_back("collapse"); };
    show(CandidateRowStrip{CandidatePage::from(page(3, 1, false)), theme, actions}.body());
    const auto t = taps();
    ASSERT_EQ(t.size(), 5u);
    host.click({t[0].midX(), t[0].midY()});
    // The label column of the third candidate (the capsule is the tap area).
    host.click({t[3].minX() + theme.itemPaddingH + 3, t[3].midY()});
    host.click({t[4].midX(), t[4].midY()});
    EXPECT_EQ(calls, (std::vector<std::string>{"up", "select 2", "down"}));

    calls.clear();
    show(CandidateScrollGrid{grid({3, 3}, 0, 0), theme, actions}.body());
    const auto g = taps();
    ASSERT_EQ(g.size(), 7u);  // six items and the collapse chevron
    host.click({g[4].midX(), g[4].midY()});
    host.click({g[6].midX(), g[6].midY()});
    EXPECT_EQ(calls, (std::vector<std::string>{"global 4", "collapse"}));
}

TEST_F(CandidateViews, EmptyCommentShowsNothingAndTakesNoRoom) {
    auto withComment = [&](std::optional<std::string> comment) {
        RimeContextSnapshot s = page(1, 0, true);
        s.candidates[0].comment = comment;
        show(CandidateRowStrip{CandidatePage::from(s), theme, nullptr}.body());
        return std::make_pair(texts(*host.rootView()).size(), host.fittingSize().width);
    };
    const auto none = withComment(std::nullopt);
    const auto empty = withComment("");
    const auto some = withComment("nǐ hǎo");
    EXPECT_EQ(empty, none);
    EXPECT_EQ(none.first, 2u);
    EXPECT_EQ(some.first, 3u);
    EXPECT_GT(some.second, none.second + theme.scrollLabelGap);
}

TEST_F(CandidateViews, GridShowsAtMostEightRowsAroundTheCurrentOne) {
    struct Case {
        std::int64_t rows, current, first;
    } cases[] = {{20, 0, 0}, {20, 5, 4}, {20, 19, 12}, {3, 2, 0}, {3, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(CandidateScrollGrid::firstShownRow(c.rows, c.current), c.first) << c.rows << "/" << c.current;
        show(CandidateScrollGrid{grid(std::vector<int>(c.rows, 2), c.current, c.current * 2), theme, nullptr}.body());
        const auto t = texts(*host.rootView());
        EXPECT_TRUE(has(t, "字" + std::to_string(c.first * 2)));
        EXPECT_FALSE(has(t, "字" + std::to_string(c.first * 2 - 1)));
        const std::int64_t shown = std::min<std::int64_t>(8, c.rows);
        EXPECT_TRUE(has(t, "字" + std::to_string((c.first + shown) * 2 - 1)));
        EXPECT_FALSE(has(t, "字" + std::to_string((c.first + shown) * 2)));
    }
}

TEST_F(CandidateViews, GridCellsLineUpInColumns) {
    const double u = theme.scrollCellUnit();
    EXPECT_DOUBLE_EQ(CandidateScrollGrid::cellWidth(1, theme), 38 + u);
    EXPECT_DOUBLE_EQ(CandidateScrollGrid::cellWidth(2, theme), 78 + 2 * u);
    EXPECT_DOUBLE_EQ(CandidateScrollGrid::cellWidth(3, theme),
                     3 * CandidateScrollGrid::cellWidth(1, theme) + 2 * theme.itemSpacing);

    // Six rows, current row 0: rows 4 and 5 carry no visible label but keep the label
    // column, so their texts line up with the labelled rows.
    show(CandidateScrollGrid{grid({2, 2, 2, 2, 2, 2}, 0, 0), theme, nullptr}.body());
    const auto labels = host.rootView()->findAll("opacity");
    ASSERT_EQ(labels.size(), 12u);
    std::vector<double> opacities;
    for (const auto* v : labels) opacities.push_back(static_cast<const ui::OpacityView*>(v)->currentOpacity());
    EXPECT_EQ(opacities, (std::vector<double>{1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0}));
    const auto t = host.rootView()->findAll("text");
    double firstColumnX = -1;
    for (const auto* v : t) {
        const auto s = v->dump()["text"].get<std::string>();
        if (s == "字0") firstColumnX = v->frame().minX();
        if (s == "字2" || s == "字8" || s == "字10") {
            EXPECT_DOUBLE_EQ(v->frame().minX(), firstColumnX) << s;
        }
    }
    const auto cells = taps();
    EXPECT_DOUBLE_EQ(cells[0].width(), 38 + u);
    EXPECT_DOUBLE_EQ(cells[1].minX() - cells[0].minX(), 38 + u + theme.itemSpacing);
}

TEST_F(CandidateViews, BudsAreSquaresOfTheLineHeightAndPaddings) {
    const double L = TextLayout::lineHeight(Font::system(theme.candidateFontSize));
    EXPECT_DOUBLE_EQ(candidateBudSide(theme), 14 + L);
    show(ExpandBudLabel{theme}.body());
    EXPECT_EQ(host.fittingSize(), (Size{14 + L, 14 + L}));
    show(TipLabel{"好", theme}.body());
    EXPECT_EQ(host.fittingSize(), (Size{14 + L, 14 + L})) << "a short tip stays square";
    show(TipLabel{"hello, a longer tip", theme}.body());
    EXPECT_GT(host.fittingSize().width, 14 + L);
    EXPECT_DOUBLE_EQ(host.fittingSize().height, 14 + L);
}

TEST_F(CandidateViews, GlassTintFollowsTheAppearance) {
    ASSERT_TRUE(theme.glassTint.has_value());
    EXPECT_EQ(theme.glassTint->resolve(Appearance::dark), (Rgba{0, 0, 0, 0.3}));
    EXPECT_EQ(theme.glassTint->resolve(Appearance::light), (Rgba{1, 1, 1, 0.3}));
}

TEST_F(CandidateViews, HighlightGlidesToTheNewCandidateAndThenStops) {
    show(CandidateRowStrip{CandidatePage::from(page(5, 0, false, 0)), theme, nullptr}.body());
    const auto before = taps();
    EXPECT_DOUBLE_EQ(highlight()["x"].get<double>(), std::round(before[0].minX() * 1000) / 1000);

    host.setRootView(CandidateRowStrip{CandidatePage::from(page(5, 0, false, 3)), theme, nullptr}.body());
    const double from = before[0].minX(), to = taps()[3].minX();
    loop.advance(0.06);
    const double mid = highlight()["x"].get<double>();
    EXPECT_GT(mid, from + 1);
    EXPECT_LT(mid, to - 1);
    EXPECT_TRUE(host.isAnimating());
    loop.advance(1.5);
    EXPECT_NEAR(highlight()["x"].get<double>(), to, 0.01);
    EXPECT_FALSE(host.isAnimating());
    EXPECT_EQ(loop.pendingTimers(), 0u) << "no frame timer is left once the glide settles";

    // A new page with the same highlight index takes the capsule at once.
    host.setRootView(CandidateRowStrip{CandidatePage::from(page(2, 1, true, 3)), theme, nullptr}.body());
    EXPECT_FALSE(host.isAnimating());
}

}  // namespace
}  // namespace sivo
