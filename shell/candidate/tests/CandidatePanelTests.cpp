#include <gtest/gtest.h>

#include <vector>

#include "platform/base/MainLoop.h"
#include "platform/ui/WindowServer.h"
#include "shell/candidate/CandidatePanel.h"

namespace sivo {
namespace {

RimeContextSnapshot page() {
    RimeContextSnapshot s;
    s.preedit = "ni hao";
    for (const char* t : {"你好", "拟好", "你", "尼", "泥", "妮"}) s.candidates.push_back({t, std::nullopt});
    s.isLastPage = false;
    s.pageSize = 6;
    return s;
}

class CandidatePanelTest : public ::testing::Test {
protected:
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    std::unique_ptr<CandidatePanel> window;
    double M = 0;

    void SetUp() override {
        WindowServer::shared().reset();
        window = std::make_unique<CandidatePanel>();
        M = window->stage().theme().panelMargin;
    }
    void TearDown() override {
        window.reset();
        WindowServer::shared().reset();
    }

    void showAt(const Rect& caret, std::optional<std::string> tip = std::nullopt) {
        window->caret = caret;
        window->stage().apply(CandidatePage::from(page()), "nihao", tip, std::nullopt);
        window->panel().orderFrontRegardless();
        loop.advance(3);
    }
    Point origin() const { return window->panel().frame().origin; }
    Rect capsule() {
        const Rect c = window->stage().capsuleFrame();
        return c.offsetBy(origin().x, origin().y);
    }
    // The visible span of the stage on screen: tip bud, capsule, expand bud.
    double visibleLeft() {
        auto& s = window->stage();
        return origin().x + s.capsuleTarget().minX() - (s.tipShown() ? s.tipSize().width + 12 : 0);
    }
    double visibleRight() {
        auto& s = window->stage();
        return origin().x + s.capsuleTarget().maxX() + (s.expandShown() ? s.budDiameter() + 12 : 0);
    }
};

TEST_F(CandidatePanelTest, IsANonActivatingPopUpPanel) {
    const Panel& p = window->panel();
    EXPECT_EQ(p.styleMask(), 0x80u);
    EXPECT_EQ(p.level(), 101);
    EXPECT_EQ(p.collectionBehavior(), 257u);
    EXPECT_FALSE(p.isOpaque());
    EXPECT_TRUE(p.hasShadow());
    EXPECT_FALSE(p.isReleasedWhenClosed());
    EXPECT_FALSE(p.isVisible());
    EXPECT_EQ(p.contentView().get(), &window->stage());
    EXPECT_EQ(&CandidatePanel::shared(), &CandidatePanel::shared());
}

TEST_F(CandidatePanelTest, HangsBelowTheCaretAndOpensUpwardNearTheBottom) {
    const Rect caret(400, 500, 2, 18);
    showAt(caret);
    EXPECT_FALSE(window->stage().growsUp());
    EXPECT_DOUBLE_EQ(capsule().minX(), caret.minX()) << "the capsule's left edge lines up with the caret";
    EXPECT_DOUBLE_EQ(capsule().maxY(), caret.minY() - 6 - M);

    const Rect low(400, 30, 2, 18);
    showAt(low);
    EXPECT_TRUE(window->stage().growsUp());
    EXPECT_DOUBLE_EQ(capsule().minY(), low.maxY() + 6 + M) << "the capsule's bottom sits above the caret";
    EXPECT_DOUBLE_EQ(capsule().minX(), low.minX());
}

TEST_F(CandidatePanelTest, KeepsTheVisiblePartOnTheScreen) {
    // Near the right edge: the expand bud's right edge meets the visible frame.
    showAt(Rect(1430, 500, 2, 18));
    EXPECT_DOUBLE_EQ(visibleRight(), 1440);
    EXPECT_LT(capsule().minX(), 1430) << "the capsule no longer lines up with the caret";

    // A Dock on the left: the tip bud stays right of it.
    WindowServer::shared().setScreens({{Rect(0, 0, 1440, 900), Rect(80, 0, 1360, 875)}});
    showAt(Rect(82, 500, 2, 18), "hello");
    EXPECT_DOUBLE_EQ(visibleLeft(), 80);

    // Wider than the visible frame: the right edge stays inside, the left is cut.
    WindowServer::shared().setScreens({{Rect(0, 0, 200, 900), Rect(0, 0, 200, 875)}});
    showAt(Rect(50, 500, 2, 18));
    EXPECT_DOUBLE_EQ(visibleRight(), 200);
    EXPECT_LT(visibleLeft(), 0);
}

TEST_F(CandidatePanelTest, UsesTheScreenTheCaretLiesOnEvenWithZeroWidth) {
    const Screen main{Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 875)};
    const Screen second{Rect(1440, -200, 1000, 700), Rect(1440, -150, 1000, 650)};
    WindowServer::shared().setScreens({main, second});
    struct Case {
        Rect caret;
        std::optional<Screen> screen;
    } cases[] = {
        {Rect(2000, 100, 0, 18), second},  // a caret of zero width
        {Rect(1440, 100, 0, 18), second},  // on the second screen's left edge
        {Rect(700, 100, 0, 18), main},    {Rect(2000, 100, 2, 18), second},
        {Rect(5000, 5000, 2, 18), main},  // on no screen: the main one
    };
    for (const auto& c : cases) EXPECT_EQ(CandidatePanel::screenFor(c.caret), c.screen) << c.caret.minX();

    // The grow direction and the clamping use that screen's visible frame: this
    // caret is far above the main screen's bottom but near the second's.
    const Rect caret(2000, -120, 0, 18);
    showAt(caret);
    EXPECT_TRUE(window->stage().growsUp());
    showAt(Rect(2430, 300, 0, 18));
    EXPECT_DOUBLE_EQ(visibleRight(), 2440);

    // On no screen at all: the main screen's visible frame clamps.
    showAt(Rect(5000, 500, 2, 18));
    EXPECT_DOUBLE_EQ(visibleRight(), 1440);
}

TEST_F(CandidatePanelTest, PlacesTheWindowEvenWithoutAnyScreen) {
    WindowServer::shared().setScreens({});
    showAt(Rect(400, 500, 2, 18));
    EXPECT_FALSE(window->stage().growsUp());
    EXPECT_DOUBLE_EQ(capsule().minX(), 400);
}

TEST_F(CandidatePanelTest, CallbacksDoNothingOnceThePanelIsGone) {
    auto& stage = window->stage();
    auto reposition = stage.reposition;
    auto resolve = stage.resolveGrowsUp;
    std::shared_ptr<CandidateGlassStage> keep =
        std::static_pointer_cast<CandidateGlassStage>(window->panel().contentView());
    window.reset();
    // The stage outlives the panel here; the callbacks copied before hold it weakly.
    reposition(Size{10, 10}, Point{}, 0, 10, false);
    EXPECT_FALSE(resolve(1e6));
}

}  // namespace
}  // namespace sivo
