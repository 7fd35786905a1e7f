#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/base/MainLoop.h"
#include "platform/base/Text.h"
#include "platform/graphics/RecordingCanvas.h"
#include "platform/ui/HostingView.h"
#include "platform/ui/ModifierViews.h"
#include "platform/ui/TextView.h"
#include "shell/selection/LookupCardView.h"

namespace sivo::selection {
namespace {

std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// A card laid out at its fitting size, as the controller shows it.
struct LaidOutCard {
    explicit LaidOutCard(const LookupCardView& view) {
        host.setRootView(view.body());
        size = host.fittingSize();
        host.setFrameSize(size);
        host.layout();
    }
    // The frames of the card's own fixed width, if any.
    bool hasWideFrame() const {
        for (const ui::View* v : host.rootView()->findAll("frame"))
            if (v->frame().width() == LookupCardView::kWideWidth) return true;
        return false;
    }
    const ui::TextView& text(std::size_t n) const {
        return *static_cast<const ui::TextView*>(host.rootView()->findAll("text").at(n));
    }
    const ui::View& stack() const { return *host.rootView()->findAll("vstack").at(0); }

    ui::HostingView host;
    Size size;
};

struct LookupCardViewTest : ::testing::Test {
    ManualMainLoop loop;
    ScopedMainLoop scope{loop};
};

TEST_F(LookupCardViewTest, WidthFollowsTheCharactersAndLineBreaksOfSourceAndBody) {
    const std::string word24 = repeat("词", 24);
    struct Case {
        const char* name;
        std::string source;
        LookupCardState state;
        bool wide;
    };
    const std::vector<Case> cases{
        {"24 and a one-line result of 24", word24, LookupCardState::result(repeat("a", 24)), false},
        {"a source of 25 while loading", repeat("a", 25), LookupCardState::loading(), true},
        {"a short result with a line feed", "hi", LookupCardState::result("one\ntwo\nthree"), true},
        {"a failure of 25", "hi", LookupCardState::failure(repeat("错", 25)), true},
        {"a failure of 24", "hi", LookupCardState::failure(repeat("错", 24)), false},
        {"graphemes, not bytes or code points", repeat("e\u0301", 24), LookupCardState::loading(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LookupCardView view{c.source, c.state, nullptr, SivoTheme()};
        EXPECT_EQ(view.wide(), c.wide);
        LaidOutCard card(view);
        EXPECT_EQ(card.hasWideFrame(), c.wide);
        if (!c.wide) {
            // As wide as its longest line and the padding, well under the fixed width.
            const double longest = std::max(card.text(0).frame().width(), card.text(1).frame().width());
            EXPECT_NEAR(card.stack().frame().width(), longest, 0.5);
            EXPECT_LT(card.stack().frame().width() + 2 * LookupCardView::kHorizontalPadding,
                      LookupCardView::kWideWidth);
        }
    }
}

TEST_F(LookupCardViewTest, LinesStylesAndMeasures) {
    SivoTheme theme;
    // Loading says the same for a definition; the source keeps to one line.
    LookupCardView loading{repeat("serendipity ", 20), LookupCardState::loading(), nullptr, theme};
    LaidOutCard first(loading);
    EXPECT_EQ(first.text(1).text(), "翻译中…");
    EXPECT_EQ(first.text(0).layout().lineCount(), 1);
    EXPECT_TRUE(first.text(0).layout().isTruncated()) << "a long source ends in an ellipsis";
    EXPECT_EQ(first.text(0).frame().minX() - first.stack().frame().minX(), 0);
    EXPECT_NEAR(first.text(1).frame().minY() - first.text(0).frame().maxY(), LookupCardView::kSpacing, 1e-9);

    // Every line of a result shows.
    LookupCardView result{"hi", LookupCardState::result(repeat("很长的释义文字", 12) + "\n第二行\n第三行"), nullptr,
                          theme};
    LaidOutCard second(result);
    EXPECT_GE(second.text(1).layout().lineCount(), 4);
    EXPECT_FALSE(second.text(1).layout().isTruncated());
    EXPECT_LE(second.text(1).frame().width(), LookupCardView::kWideWidth - 2 * LookupCardView::kHorizontalPadding);
    EXPECT_NEAR(second.size.height,
                second.stack().frame().height() + 2 * LookupCardView::kVerticalPadding + 2 * theme.panelMargin, 1);

    // The source small and grey, a failure in the failure accent.
    BloomChoreographer bloom;
    bloom.bloomAfterShow();
    loop.advance(1);
    LaidOutCard failed(LookupCardView{"hi", LookupCardState::failure("网络错误"), &bloom, theme});
    loop.advance(1);
    failed.host.layout();
    RecordingCanvas canvas(Appearance::light);
    failed.host.draw(canvas);
    std::vector<RecordingCanvas::Item> texts;
    for (const auto& item : canvas.items())
        if (item.op == "text") texts.push_back(item);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, "hi");
    EXPECT_EQ(texts[0].color, Color::secondary().resolve(Appearance::light));
    EXPECT_EQ(texts[1].text, "网络错误");
    EXPECT_EQ(texts[1].color, theme.failureAccent.resolve(Appearance::light));
    EXPECT_NE(texts[0].font, texts[1].font);
}

TEST_F(LookupCardViewTest, ABallOf30BloomsIntoAGlassCardOfCorner14AroundPaddedContent) {
    SivoTheme theme;
    BloomChoreographer bloom;
    auto maskRect = [](const LaidOutCard& card) {
        return static_cast<const ui::MaskView*>(card.host.rootView()->findAll("mask").at(0))->maskRect();
    };
    LaidOutCard ball(LookupCardView{"serendipity", LookupCardState::loading(), &bloom, theme});
    EXPECT_EQ(maskRect(ball).size, (Size{LookupCardView::kBallDiameter, LookupCardView::kBallDiameter}));

    bloom.bloomAfterShow();
    loop.advance(1);
    LaidOutCard open(LookupCardView{"serendipity", LookupCardState::loading(), &bloom, theme});
    loop.advance(1);
    open.host.layout();
    const auto glass = open.host.rootView()->findAll("glass");
    ASSERT_EQ(glass.size(), 1u);
    EXPECT_EQ(glass[0]->dump()["cornerRadius"], LookupCardView::kCornerRadius);
    const Rect card = maskRect(open), source = open.text(0).frame(), body = open.text(1).frame();
    EXPECT_NEAR(source.minX() - card.minX(), 14, 1e-9);
    EXPECT_NEAR(source.minY() - card.minY(), 10, 1e-9);
    EXPECT_NEAR(card.maxY() - body.maxY(), 10, 1e-9);
    EXPECT_NEAR(card.maxX() - std::max(source.maxX(), body.maxX()), 14, 1e-9);
}

}  // namespace
}  // namespace sivo::selection
