#include <gtest/gtest.h>

#include "platform/base/MainLoop.h"
#include "platform/graphics/RecordingCanvas.h"
#include "platform/ui/ViewKit.h"
#include "shell/chrome/BloomChoreographer.h"
#include "shell/chrome/GlassChrome.h"
#include "shell/chrome/Tunable.h"

namespace sivo {
namespace {

TEST(ApplyGlass, PublicStylesByVariantAndThePrivateVariantOnlyWhereAnswered) {
    const struct {
        int variant;
        bool answers;
        int style;
        std::optional<int> privateVariant;
    } cases[] = {
        {1, true, 0, std::nullopt}, {2, true, 1, std::nullopt},  {6, true, 0, 6},
        {11, true, 0, 11},          {6, false, 1, std::nullopt},  // an older platform: only the tint changes
    };
    for (const auto& c : cases) {
        ui::GlassEffectView view;
        view.setStyle(1);
        if (c.variant != 6 || c.answers) view.setStyle(0);
        view.setRespondsToSetVariant(c.answers);
        applyGlass(c.variant, Color::white(1, 0.3), view);
        EXPECT_EQ(view.style(), c.style) << c.variant;
        EXPECT_EQ(view.variant(), c.privateVariant) << c.variant;
        EXPECT_EQ(view.tintColor(), Color::white(1, 0.3));
    }
    ui::GlassEffectView untinted;
    untinted.setTintColor(Color::black());
    applyGlass(1, std::nullopt, untinted);
    EXPECT_FALSE(untinted.tintColor().has_value());
}

TEST(GlassBackdrops, CapsuleKeepsHalfItsHeightAndCardItsRadius) {
    ui::HostingView host;
    auto capsule = GlassCapsuleBackdrop{6, std::nullopt}.makeView();
    ui::FrameSpec f;
    f.width = 120;
    f.height = 30;
    host.setRootView(ui::frame(capsule, f));
    host.setFrameSize({120, 30});
    EXPECT_EQ(capsule->cornerRadius(), 15);
    EXPECT_EQ(capsule->variant(), 6);

    auto card = GlassCardBackdrop{11, std::nullopt, 14}.makeView();
    host.setRootView(ui::frame(card, f));
    EXPECT_EQ(card->cornerRadius(), 14);
    EXPECT_EQ(card->variant(), 11);
}

class BloomTest : public ::testing::Test {
protected:
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    BloomChoreographer bloom;
};

TEST_F(BloomTest, BloomsAfterTheDelayUnlessRetractedOrResetFirst) {
    int changes = 0;
    Subscription watch = bloom.observe([&] { ++changes; });
    bloom.bloomAfterShow();
    EXPECT_TRUE(bloom.hasPendingBloom());
    loop.advance(0.02);
    EXPECT_FALSE(bloom.bloomed());
    loop.advance(0.011);
    EXPECT_TRUE(bloom.bloomed());
    EXPECT_FALSE(bloom.hasPendingBloom());
    EXPECT_EQ(changes, 1);

    bloom.retract();
    EXPECT_FALSE(bloom.bloomed());
    EXPECT_TRUE(bloom.retracting());

    // Retract within the delay: the capsule never opens.
    bloom.bloomAfterShow();
    EXPECT_FALSE(bloom.retracting());
    loop.advance(0.01);
    bloom.retract();
    loop.advance(1);
    EXPECT_FALSE(bloom.bloomed());
    EXPECT_EQ(loop.pendingTimers(), 0u);

    bloom.bloomAfterShow();
    bloom.reset();
    loop.advance(1);
    EXPECT_FALSE(bloom.bloomed());
    EXPECT_FALSE(bloom.retracting());
}

TEST_F(BloomTest, TwoShowsInARowBloomOnceAfterTheSecond) {
    int blooms = 0;
    Subscription watch = bloom.observe([&] { blooms += bloom.bloomed() ? 1 : 0; });
    bloom.bloomAfterShow();
    loop.advance(0.02);
    bloom.bloomAfterShow();
    loop.advance(0.02);
    EXPECT_FALSE(bloom.bloomed());  // 0.04 s after the first, 0.02 after the second
    loop.advance(0.011);
    EXPECT_TRUE(bloom.bloomed());
    loop.advance(1);
    EXPECT_EQ(blooms, 1);
    // A show while bloomed keeps it bloomed.
    bloom.bloomAfterShow();
    EXPECT_TRUE(bloom.bloomed());
}

TEST_F(BloomTest, AChoreographerGoneBeforeItsBloomLeavesNothingBehind) {
    auto owned = std::make_unique<BloomChoreographer>();
    owned->bloomAfterShow();
    owned.reset();
    loop.advance(0.1);  // the pending bloom finds no choreographer and does nothing
    EXPECT_EQ(loop.pendingTimers(), 0u);
}

// A capsule around a fixed-size content, laid out in a host.
class CapsuleBloomTest : public ::testing::Test {
protected:
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    ui::HostingView host;
    CapsuleBloomModifier modifier;
    double contentWidth = 100;

    void SetUp() override {
        modifier.ballDiameter = 26;
        host.setRootBuilder([this] {
            ui::FrameSpec f;
            f.width = contentWidth;
            f.height = 30;
            return modifier.apply(ui::frame(ui::shape({}, Color::black()), f));
        });
        host.setFrameSize(host.fittingSize());
    }
    const ui::MaskView& mask() const {
        return static_cast<const ui::MaskView&>(*host.rootView()->findAll("mask").at(0));
    }
    double opacity() const {
        return static_cast<const ui::OpacityView&>(*host.rootView()->findAll("opacity").at(0)).currentOpacity();
    }
    double scale() const {
        return static_cast<const ui::ScaleView&>(*host.rootView()->findAll("scale").at(0)).currentScale();
    }
    void set(bool shown, bool retracting) {
        modifier.shown = shown;
        modifier.retracting = retracting;
        host.rebuild();
    }
};

TEST_F(CapsuleBloomTest, SlackPaddingPerAnchor) {
    const struct {
        BloomAnchor anchor;
        double slack;
        EdgeInsets expected;
    } cases[] = {
        {BloomAnchor::center, 16, {0, 8, 0, 8}},
        {BloomAnchor::leading, 16, {0, 0, 0, 16}},
        {BloomAnchor::center, 10, {0, 5, 0, 5}},
    };
    for (const auto& c : cases) {
        modifier.anchor = c.anchor;
        modifier.overshootSlack = c.slack;
        EXPECT_EQ(modifier.slackPadding(), c.expected);
        host.rebuild();
        EXPECT_EQ(host.fittingSize(), (Size{contentWidth + c.slack, 30}));
    }
}

TEST_F(CapsuleBloomTest, ClosedItIsABallAtTheAnchorOpenItTakesTheContentsWidth) {
    modifier.anchor = BloomAnchor::leading;
    set(false, false);
    EXPECT_EQ(mask().maskRect(), Rect(0, 0, 26, 30));  // a pill of the ball's width, the content's height
    EXPECT_EQ(opacity(), 0);
    EXPECT_EQ(scale(), 0.45);

    modifier.morphsHeight = true;
    modifier.anchor = BloomAnchor::center;
    set(false, false);
    host.setFrameSize(host.fittingSize());
    EXPECT_EQ(mask().maskRect(), Rect(8 + 50 - 13, 2, 26, 26));  // a ball in the middle

    set(true, false);
    loop.advance(3);
    EXPECT_EQ(mask().maskRect(), Rect(8, 0, 100, 30));
    EXPECT_EQ(opacity(), 1);
    EXPECT_EQ(scale(), 1);
    EXPECT_EQ(loop.pendingTimers(), 0u);

    // A ball larger than the content stays the ball's width even when open.
    contentWidth = 20;
    modifier.ballDiameter = 40;
    host.rebuild();
    EXPECT_EQ(mask().maskRect().width(), 40);
}

TEST_F(CapsuleBloomTest, OpeningBouncesRetractingEasesAndResetSnaps) {
    set(true, false);
    EXPECT_EQ(mask().maskRect().width(), 26);  // the motion starts from the ball
    loop.advance(0.05);
    EXPECT_EQ(opacity(), 0);  // the fade waits 0.05 s
    loop.advance(0.06);
    EXPECT_GT(opacity(), 0);
    double widest = 0;
    for (int i = 0; i < 60; ++i) {
        loop.advance(1.0 / 120);
        widest = std::max(widest, mask().maskRect().width());
    }
    EXPECT_GT(widest, 100.5);  // the spring overshoots into the slack
    EXPECT_LT(widest, 100 + 16);
    loop.advance(3);
    EXPECT_EQ(loop.pendingTimers(), 0u);

    // A wider content while open takes the new width at once, without a bloom.
    contentWidth = 140;
    host.rebuild();
    EXPECT_EQ(mask().maskRect().width(), 140);
    EXPECT_FALSE(host.isAnimating());

    set(false, true);
    loop.advance(0.1);
    EXPECT_EQ(opacity(), 0);                   // the fade-out is done after 0.1 s
    EXPECT_GT(mask().maskRect().width(), 26);  // the glass is still closing
    loop.advance(0.11);
    EXPECT_EQ(mask().maskRect().width(), 26);
    EXPECT_EQ(loop.pendingTimers(), 0u);

    set(true, false);
    loop.advance(0.2);
    set(false, false);  // a reset: closed at once
    EXPECT_EQ(mask().maskRect().width(), 26);
    EXPECT_EQ(opacity(), 0);
    EXPECT_FALSE(host.isAnimating());
}

TEST_F(CapsuleBloomTest, GlassBackgroundFollowsTheMaskAndTheCornerRadius) {
    modifier.cornerRadius = 14;
    set(false, false);
    auto glass = host.rootView()->findAll("glass");
    ASSERT_EQ(glass.size(), 1u);
    EXPECT_EQ(glass[0]->frame(), mask().maskRect());
    EXPECT_EQ(static_cast<const ui::GlassEffectView*>(glass[0])->cornerRadius(), 14);
    modifier.cornerRadius.reset();
    set(false, false);
    EXPECT_EQ(host.rootView()->findAll("capsuleGlass").size(), 1u);

    RecordingCanvas canvas(Appearance::dark);
    host.draw(canvas);
    EXPECT_EQ(canvas.items().front().op, "shadow");  // the glass is drawn behind the content
}

TEST(HudBounce, IsTheSharedSpring) {
    EXPECT_EQ(hudBounce().kind, Animation::Kind::spring);
    EXPECT_DOUBLE_EQ(hudBounce().spring.duration, 0.35);
    EXPECT_DOUBLE_EQ(hudBounce().spring.bounce, 0.25);
    EXPECT_EQ(&hudBounce(), &hudBounce());
}

TEST(Tunable, ReadsItsOwnDefaultWhateverTheRange) {
    Tunable<double> width("panelWidth", 360, {100, 300}, 1);
    Tunable<double> same("panelWidth", 18, {0, 40});
    Tunable<Color> tint("tint", Color::srgb(0.1, 0.2, 0.3));
    EXPECT_EQ(width.wrappedValue(), 360);  // outside its range, returned unchanged
    EXPECT_EQ(static_cast<double>(same), 18);
    EXPECT_EQ(tint.read(), Color::srgb(0.1, 0.2, 0.3));
}

}  // namespace
}  // namespace sivo
