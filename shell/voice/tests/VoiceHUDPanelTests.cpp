#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "platform/base/MainLoop.h"
#include "platform/ui/WindowServer.h"
#include "shell/voice/VoiceHUDPanel.h"
#include "shell/voice/VoiceHUDView.h"

namespace sivo::voice {
namespace {

// The capsule's outer size: 100 × 38, the bloom's 16 points of overshoot room on
// its trailing side, 2 points of margin all round.
constexpr Size kShortSize{120, 42};

class VoiceHUDPanelTest : public ::testing::Test {
protected:
    void TearDown() override { WindowServer::shared().reset(); }

    const Rect& frame() { return hud.panel().panel().frame(); }
    bool visible() { return hud.panel().panel().isVisible(); }
    std::string shownText() {
        auto texts = hud.panel().hosting().rootView()->findAll("text");
        return texts.empty() ? "" : static_cast<const ui::TextView*>(texts[0])->text();
    }
    std::string shownSymbol() {
        auto symbols = hud.panel().hosting().rootView()->findAll("symbol");
        return symbols.empty() ? "" : symbols[0]->dump()["symbol"].get<std::string>();
    }
    // Runs the loop until the glide has settled.
    void settle() {
        for (int i = 0; i < 400 && hud.panel().isGliding(); ++i) loop.advance(1.0 / 120);
    }

    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    VoiceHUDPanel hud;
    const Rect caret{400, 500, 1, 16};
};

TEST_F(VoiceHUDPanelTest, BeginShowsTheRecordingAtTheCaretAndBloomsOpen) {
    loop.advance(5);
    hud.begin(caret);
    EXPECT_TRUE(visible());
    EXPECT_FALSE(hud.model().hidden());
    EXPECT_EQ(frame().size, kShortSize);
    EXPECT_EQ(frame().origin, (Point{400, 500 - 42 - 6}));
    EXPECT_EQ(shownSymbol(), "mic.fill");
    EXPECT_EQ(shownText(), "0:00");
    EXPECT_FALSE(hud.bloom().bloomed());
    loop.advance(0.03);
    EXPECT_TRUE(hud.bloom().bloomed());
    EXPECT_TRUE(hud.isAnimating());

    // The elapsed time ticks on with the frames.
    loop.advance(75.9);
    EXPECT_EQ(shownText(), "1:15");

    // Near the bottom of the screen it opens above the caret.
    hud.begin(Rect(1430, 10, 1, 16));
    EXPECT_EQ(frame().origin, (Point{1440 - 120, 26 + 6}));
    EXPECT_EQ(shownText(), "0:00");
}

TEST_F(VoiceHUDPanelTest, LabelsFollowThePhaseAndASecondFlareRestarts) {
    hud.begin(caret);
    struct Case {
        VoicePhase phase;
        const char* symbol;
        const char* label;
    };
    const Case cases[] = {{VoicePhase::transcribing, "waveform", "识别中"},
                          {VoicePhase::polishing, "sparkles", "润色中"},
                          {VoicePhase::translating, "globe", "翻译中"}};
    for (const auto& c : cases) {
        hud.advance(c.phase);
        EXPECT_EQ(shownSymbol(), c.symbol);
        EXPECT_EQ(shownText(), c.label);
    }
    loop.advance(1);
    hud.advance(VoicePhase::polishing);
    const double first = *hud.model().flareAt();
    loop.advance(0.4);
    hud.advance(VoicePhase::polishing);
    EXPECT_DOUBLE_EQ(*hud.model().flareAt(), first + 0.4);
    // Recognising starts no flare.
    hud.begin(caret);
    hud.advance(VoicePhase::transcribing);
    EXPECT_FALSE(hud.model().flareAt());
}

TEST_F(VoiceHUDPanelTest, DetachGlidesToTheBottomCentreAfterADelayUnlessReattachedOrHidden) {
    hud.begin(caret);
    hud.detach();
    loop.advance(0.29);
    EXPECT_FALSE(hud.detached());
    EXPECT_EQ(frame().origin, (Point{400, 452}));
    loop.advance(0.02);
    EXPECT_TRUE(hud.detached());
    settle();
    // The default screen's visible frame is 0, 0, 1440, 875.
    EXPECT_EQ(frame().origin, (Point{720 - 60, 157.5}));

    // Back at the next caret.
    hud.reattach(Rect(200, 600, 1, 16));
    EXPECT_FALSE(hud.detached());
    settle();
    EXPECT_EQ(frame().origin, (Point{200, 600 - 42 - 6}));

    // A reattach within the delay: the detach never happens.
    hud.detach();
    loop.advance(0.1);
    hud.reattach(caret);
    loop.advance(1);
    EXPECT_FALSE(hud.detached());
    EXPECT_EQ(frame().origin, (Point{200, 552}));

    // A hide within the delay: the hidden panel never moves.
    hud.detach();
    loop.advance(0.1);
    hud.hide();
    loop.advance(1);
    EXPECT_FALSE(hud.detached());
    EXPECT_FALSE(visible());
    EXPECT_EQ(frame().origin, (Point{200, 552}));
    EXPECT_FALSE(hud.isAnimating());

    // Without any screen a detach does nothing.
    hud.begin(caret);
    WindowServer::shared().setScreens({});
    hud.detach();
    loop.advance(1);
    EXPECT_FALSE(hud.detached());
}

TEST_F(VoiceHUDPanelTest, FailuresStayTheirTimeAndBloomOnlyFromHidden) {
    struct Case {
        std::size_t characters;
        double visibleFor;
    };
    for (const Case c : {Case{10, 3.1}, Case{100, 6.0}, Case{59, 6.0}}) {
        SCOPED_TRACE(c.characters);
        hud.hide();
        loop.advance(1);
        std::string text;
        for (std::size_t i = 0; i < c.characters; ++i) text += "错";
        hud.fail(text, caret);
        EXPECT_TRUE(visible());
        EXPECT_EQ(shownSymbol(), "exclamationmark.triangle.fill");
        loop.advance(c.visibleFor - 0.01);
        EXPECT_FALSE(hud.model().hidden());
        loop.advance(0.02);
        EXPECT_TRUE(hud.model().hidden());
        loop.advance(0.2);
        EXPECT_FALSE(visible());
    }

    // From hidden the capsule blooms again; while shown it keeps its bloom.
    hud.fail("网络错误", caret);
    EXPECT_FALSE(hud.bloom().bloomed());
    loop.advance(0.03);
    EXPECT_TRUE(hud.bloom().bloomed());
    hud.fail("又一个错误", caret);
    EXPECT_TRUE(hud.bloom().bloomed());
    EXPECT_FALSE(hud.bloom().hasPendingBloom());
}

TEST_F(VoiceHUDPanelTest, AFailureKeepsThePhaseDetachedGoesToTheBottomAndBeginClearsIt) {
    hud.begin(caret);
    hud.advance(VoicePhase::polishing);
    hud.detach();
    loop.advance(0.3);
    settle();
    ASSERT_TRUE(hud.detached());
    hud.fail("润色失败", caret);
    EXPECT_EQ(frame().origin.y, 0.18 * 875);
    EXPECT_EQ(frame().midX(), 720);
    EXPECT_EQ(hud.model().phase(), VoicePhase::polishing);
    EXPECT_TRUE(hud.model().flareAt());
    // The failure outlasts later phases.
    hud.advance(VoicePhase::translating);
    EXPECT_EQ(shownText(), "润色失败");

    loop.advance(1);
    hud.begin(caret);
    EXPECT_FALSE(hud.model().failure());
    EXPECT_FALSE(hud.model().failedAt());
    EXPECT_FALSE(hud.model().flareAt());
    EXPECT_FALSE(hud.hasPendingDismiss());
    EXPECT_FALSE(hud.detached());
    EXPECT_EQ(shownText(), "0:00");
    EXPECT_EQ(frame().origin, (Point{400, 452}));
    loop.advance(10);  // the old failure's timer does not hide the new utterance
    EXPECT_TRUE(visible());

    // Without any screen a detached failure falls back to the caret.
    hud.detach();
    loop.advance(0.3);
    settle();
    WindowServer::shared().setScreens({});
    hud.fail("x", caret);
    EXPECT_EQ(frame().origin, (Point{400, 452}));
}

TEST_F(VoiceHUDPanelTest, ALongFailureStaysOnOneLineInACapsuleOfAtMost520) {
    std::string text = "第一行\n";
    for (int i = 0; i < 80; ++i) text += "识别服务暂时不可用";
    hud.fail(text, caret);
    // The text is cut to the room a 520-point capsule leaves.
    EXPECT_LE(frame().width(), 520 + 16 + 4);
    EXPECT_GT(frame().width(), 500 + 16 + 4);
    EXPECT_EQ(frame().height(), 42);
    const std::string shown = shownText();
    EXPECT_EQ(shown.find('\n'), std::string::npos);
    EXPECT_EQ(shown.rfind("第一行 识别", 0), 0u);
    EXPECT_EQ(shown.substr(shown.size() - 3), "…");
    // The elapsed time, 10 minutes on.
    hud.begin(caret);
    loop.advance(600.01);
    EXPECT_EQ(shownText(), "10:00");
}

TEST_F(VoiceHUDPanelTest, TheLevelFeedsTheBandWithoutARebuild) {
    hud.begin(caret);
    const auto root = hud.panel().hosting().rootView();
    hud.setLevel(0.8f);
    EXPECT_FLOAT_EQ(hud.level(), 0.8f);
    EXPECT_EQ(hud.panel().hosting().rootView(), root);
    hud.advance(VoicePhase::transcribing);
    EXPECT_NE(hud.panel().hosting().rootView(), root);
}

}  // namespace
}  // namespace sivo::voice
