#include <gtest/gtest.h>

#include "platform/base/MainLoop.h"
#include "platform/ui/WindowServer.h"
#include "shell/chrome/FloatingPanel.h"

namespace sivo {
namespace {

class FloatingPanelTest : public ::testing::Test {
protected:
    void TearDown() override { WindowServer::shared().reset(); }

    // A content of a fixed, fractional size: the panel rounds it up.
    static ui::ViewPtr card() {
        ui::FrameSpec f;
        f.width = 99.2;
        f.height = 39.5;
        return ui::frame(ui::shape(ui::ShapeSpec::rounded(8), Color::white(1)), f);
    }

    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    FloatingPanel panel{card};
};

TEST_F(FloatingPanelTest, IsANonActivatingPopUpPanelOnAllSpaces) {
    const Panel& p = panel.panel();
    EXPECT_EQ(p.styleMask(), 128u);
    EXPECT_EQ(p.level(), 101);
    EXPECT_EQ(p.collectionBehavior(), 257u);
    EXPECT_FALSE(p.isOpaque());
    EXPECT_EQ(p.backgroundColor(), Color::clear());
    EXPECT_TRUE(p.hasShadow());
    EXPECT_FALSE(p.isReleasedWhenClosed());
    EXPECT_FALSE(p.isVisible());
    EXPECT_TRUE(panel.hosting().acceptsFirstMouse());
}

TEST_F(FloatingPanelTest, AnchoredOriginSitsBelowTheAnchorFlipsAboveAndStaysInTheVisibleFrame) {
    const Screen left{Rect(0, 0, 1440, 900), Rect(0, 40, 1440, 835)};             // Dock at the bottom
    const Screen right{Rect(1440, -200, 1000, 800), Rect(1500, -200, 940, 775)};  // Dock on the left
    WindowServer::shared().setScreens({left, right});
    const Size size{100, 40};
    const struct {
        const char* what;
        Rect anchor;
        Point expected;
    } cases[] = {
        {"below the caret", Rect(600, 500, 2, 18), {600, 500 - 40 - 6}},
        {"near the bottom: above", Rect(600, 60, 2, 18), {600, 60 + 18 + 6}},
        {"near the right edge", Rect(1400, 500, 2, 18), {1440 - 100, 454}},
        {"second display, left of its Dock", Rect(1450, 100, 2, 18), {1500, 54}},
        {"second display, below its visible bottom", Rect(1700, -190, 2, 18), {1700, -190 + 18 + 6}},
        {"on no screen: the main screen clamps", Rect(-500, 500, 2, 18), {0, 454}},
    };
    for (const auto& c : cases) EXPECT_EQ(FloatingPanel::anchoredOrigin(size, c.anchor), c.expected) << c.what;

    WindowServer::shared().setScreens({});
    EXPECT_EQ(FloatingPanel::anchoredOrigin(size, Rect(5000, 5, 1, 1)), (Point{5000, 5 - 40 - 6}));
}

TEST_F(FloatingPanelTest, ShowsAtItsRoundedFittingSizeBottomCentreCentredOrNearACaret) {
    const Screen screen = WindowServer::defaultScreen();
    panel.showBottomCenter(card, screen);
    EXPECT_EQ(panel.panel().frame(), Rect(720 - 50, 0.18 * 875, 100, 40));
    EXPECT_TRUE(panel.panel().isVisible());
    EXPECT_EQ(panel.hosting().frameSize(), (Size{100, 40}));

    panel.showCentered(card, screen);
    EXPECT_EQ(panel.panel().frame(), Rect(670, 437.5 - 20, 100, 40));

    panel.showNear(card, Rect(300, 30, 2, 18));
    EXPECT_EQ(panel.panel().frame(), Rect(300, 54, 100, 40));
}

TEST_F(FloatingPanelTest, AFadeInterruptedByAShowLeavesThePanelVisibleAtFullAlpha) {
    panel.showBottomCenter(card, WindowServer::defaultScreen());
    panel.fadeOutAndHide(0.2);
    loop.advance(0.1);
    EXPECT_LT(panel.panel().alpha(), 1);
    panel.showNear(card, Rect(300, 400, 2, 18));
    loop.advance(0.5);
    EXPECT_TRUE(panel.panel().isVisible());
    EXPECT_EQ(panel.panel().alpha(), 1);

    // An uninterrupted fade orders the panel out and restores its alpha.
    panel.fadeOutAndHide(0.2);
    loop.advance(0.21);
    EXPECT_FALSE(panel.panel().isVisible());
    EXPECT_EQ(panel.panel().alpha(), 1);

    // A newer fade takes over from an older one; hide() voids both.
    panel.showNear(card, Rect(300, 400, 2, 18));
    panel.fadeOutAndHide(0.2);
    loop.advance(0.1);
    panel.fadeOutAndHide(0.4);
    loop.advance(0.15);
    EXPECT_TRUE(panel.panel().isVisible());  // the first fade's end did nothing
    loop.advance(0.3);
    EXPECT_FALSE(panel.panel().isVisible());
    EXPECT_EQ(loop.pendingTimers(), 0u);
}

TEST_F(FloatingPanelTest, AFadeEndingAfterThePanelIsGoneDoesNothing) {
    auto owned = std::make_unique<FloatingPanel>(card);
    owned->showBottomCenter(card, WindowServer::defaultScreen());
    owned->fadeOutAndHide(0.2);
    owned.reset();
    loop.advance(0.5);
    EXPECT_EQ(loop.pendingTimers(), 0u);
}

TEST_F(FloatingPanelTest, GlideFollowsTheSpringAndSettlesExactlyWithNoTimerLeft) {
    panel.place(Rect(0, 0, 100, 40));
    panel.glideTo({100, 0});
    EXPECT_TRUE(panel.isGliding());
    EXPECT_EQ(loop.pendingTimers(), 1u);
    loop.advance(0.1);
    EXPECT_NEAR(panel.panel().frame().minX(), 42.33, 0.01);
    EXPECT_EQ(panel.panel().frame().minY(), 0);
    loop.advance(2);
    EXPECT_EQ(panel.panel().frame().origin, (Point{100, 0}));
    EXPECT_FALSE(panel.isGliding());
    EXPECT_EQ(loop.pendingTimers(), 0u);

    // A glide to where the panel already is ends on the next tick.
    panel.glideTo({100, 0});
    loop.advance(1.0 / 120);
    EXPECT_FALSE(panel.isGliding());
}

TEST_F(FloatingPanelTest, ARedirectedGlideKeepsItsVelocity) {
    panel.place(Rect(0, 0, 100, 40));
    panel.glideTo({300, 0});
    loop.advance(0.1);
    const Spring spring = FloatingPanel::glideSpring();
    const double velocity = spring.velocity(0, 300, 0, 0.1);
    const double here = panel.panel().frame().minX();
    EXPECT_NEAR(here, spring.value(0, 300, 0, 0.1), 1e-6);
    panel.glideTo({0, 0});
    loop.advance(1.0 / 120);
    // Still moving right for a moment: the new glide starts from the old momentum.
    EXPECT_NEAR(panel.panel().frame().minX(), spring.value(here, 0, velocity, 1.0 / 120), 1e-6);
    EXPECT_GT(panel.panel().frame().minX(), here);
    loop.advance(3);
    EXPECT_EQ(panel.panel().frame().minX(), 0);

    // glideNear and glideToBottomCenter aim where a show would place the panel.
    panel.glideNear(Rect(500, 500, 2, 18));
    loop.advance(3);
    EXPECT_EQ(panel.panel().frame().origin, (Point{500, 454}));
    panel.glideToBottomCenter(WindowServer::defaultScreen());
    loop.advance(3);
    EXPECT_EQ(panel.panel().frame().origin, (Point{670, 0.18 * 875}));

    // A show or a hide stops a running glide.
    panel.glideTo({0, 0});
    panel.hide();
    EXPECT_FALSE(panel.isGliding());
    EXPECT_FALSE(panel.panel().isVisible());
    EXPECT_EQ(loop.pendingTimers(), 0u);
}

}  // namespace
}  // namespace sivo
