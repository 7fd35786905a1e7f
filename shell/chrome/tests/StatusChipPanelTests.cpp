#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/base/MainLoop.h"
#include "platform/graphics/RecordingCanvas.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/WindowServer.h"
#include "shell/chrome/SivoTheme.h"
#include "shell/chrome/StatusChipPanel.h"

namespace sivo {
namespace {

class StatusChipTest : public ::testing::Test {
protected:
    void TearDown() override { WindowServer::shared().reset(); }

    bool visible() { return chip.panel().panel().isVisible(); }
    const Rect& frame() { return chip.panel().panel().frame(); }
    std::string shownText() {
        auto texts = chip.panel().hosting().rootView()->findAll("text");
        return texts.empty() ? "" : static_cast<const ui::TextView*>(texts[0])->text();
    }

    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    StatusChipPanel chip;
    const Rect caret{400, 500, 2, 18};
};

TEST_F(StatusChipTest, FlashBloomsNextToTheCaretAndRevertsAfterItsDuration) {
    chip.flash("中", caret, 1.0);
    EXPECT_TRUE(visible());
    EXPECT_EQ(shownText(), "中");
    // The chip's size: text, 12/5 points of padding, 16 of slack, 2 of margin.
    const SivoTheme theme;
    const Size text = TextLayout("中", theme.chipFont).size();
    EXPECT_EQ(frame().size, (Size{std::ceil(text.width + 24 + 16 + 4), std::ceil(text.height + 10 + 4)}));
    EXPECT_EQ(frame().origin, (Point{400, 500 - frame().height() - 6}));
    EXPECT_FALSE(chip.bloom().bloomed());
    loop.advance(0.03);
    EXPECT_TRUE(chip.bloom().bloomed());

    loop.advance(0.96);
    EXPECT_TRUE(visible());
    EXPECT_TRUE(chip.hasPendingRevert());
    loop.advance(0.02);  // 1.01 s: the revert retracts and fades
    EXPECT_TRUE(chip.bloom().retracting());
    EXPECT_FALSE(chip.bloom().bloomed());
    EXPECT_LT(chip.panel().panel().alpha(), 1);
    loop.advance(0.2);
    EXPECT_FALSE(visible());
    loop.advance(1);
    EXPECT_EQ(loop.pendingTimers(), 0u);
}

TEST_F(StatusChipTest, ASecondFlashReplacesTheFirstsRevert) {
    chip.flash("中", caret, 1.0);
    loop.advance(0.5);
    chip.flash("英", caret, 1.0);
    loop.advance(0.6);  // past the first flash's end
    EXPECT_TRUE(visible());
    EXPECT_EQ(chip.panel().panel().alpha(), 1);
    EXPECT_EQ(shownText(), "英");
    loop.advance(0.41);  // 1 s after the second
    EXPECT_TRUE(chip.bloom().retracting());
    loop.advance(0.2);
    EXPECT_FALSE(visible());
}

TEST_F(StatusChipTest, FlashOverAPinnedTextReturnsToIt) {
    chip.pin("录音中");
    EXPECT_EQ(chip.pinnedText(), "录音中");
    EXPECT_FALSE(chip.hasPendingRevert());
    const Rect pinnedFrame = frame();
    EXPECT_EQ(pinnedFrame.minY(), 0.18 * 875);
    EXPECT_NEAR(pinnedFrame.midX(), 720, 0.5);
    loop.advance(0.5);

    chip.flash("英", caret, 1.0);
    EXPECT_EQ(shownText(), "英");
    EXPECT_EQ(frame().minX(), 400);
    loop.advance(1.01);
    EXPECT_TRUE(visible());
    EXPECT_EQ(shownText(), "录音中");
    EXPECT_EQ(frame(), pinnedFrame);
    EXPECT_TRUE(chip.bloom().bloomed());
    EXPECT_FALSE(chip.hasPendingRevert());
    loop.advance(10);
    EXPECT_TRUE(visible());  // pinned: nothing takes it down

    chip.unpin();
    EXPECT_FALSE(chip.pinnedText());
    loop.advance(0.21);
    EXPECT_FALSE(visible());
}

TEST_F(StatusChipTest, HideDuringAPendingRevertLeavesTheRevertNothingToDo) {
    chip.flash("中", caret, 1.0);
    loop.advance(0.5);
    chip.hide();
    EXPECT_FALSE(chip.hasPendingRevert());
    loop.advance(0.3);
    EXPECT_FALSE(visible());
    chip.flashBottomCenter("已复制", 2.0);
    loop.advance(0.5);  // the first flash's time passes: the new chip stays
    EXPECT_TRUE(visible());
    EXPECT_EQ(chip.panel().panel().alpha(), 1);
}

TEST_F(StatusChipTest, AnOpenChipChangesTextWithoutReplayingTheBloomAndBloomsAgainAfterAHide) {
    chip.flash("中", caret, 2.0);
    loop.advance(0.1);
    ASSERT_TRUE(chip.bloom().bloomed());
    int bloomChanges = 0;
    Subscription watch = chip.bloom().observe([&] { ++bloomChanges; });
    chip.flash("English", Rect(800, 300, 2, 18), 2.0);
    EXPECT_EQ(bloomChanges, 0);
    EXPECT_TRUE(chip.bloom().bloomed());
    EXPECT_FALSE(chip.bloom().hasPendingBloom());
    EXPECT_EQ(frame().minX(), 800);

    chip.hide();
    loop.advance(0.3);
    chip.flash("中", caret, 2.0);
    EXPECT_FALSE(chip.bloom().bloomed());
    EXPECT_FALSE(chip.bloom().retracting());
    EXPECT_TRUE(chip.bloom().hasPendingBloom());
    loop.advance(0.03);
    EXPECT_TRUE(chip.bloom().bloomed());
}

TEST_F(StatusChipTest, WithoutScreensNothingIsShownAndNothingScheduled) {
    WindowServer::shared().setScreens({});
    chip.flashBottomCenter("已复制", 1.0);
    EXPECT_FALSE(visible());
    EXPECT_FALSE(chip.hasPendingRevert());
    EXPECT_EQ(loop.pendingTimers(), 0u);
    chip.pin("录音中");
    EXPECT_FALSE(visible());
    EXPECT_EQ(chip.pinnedText(), "录音中");
    EXPECT_EQ(loop.pendingTimers(), 0u);
}

TEST_F(StatusChipTest, DrawsTheTextInsideGlassInTheCurrentAppearance) {
    WindowServer::shared().setAppearance(Appearance::dark);
    chip.flashBottomCenter("中文", 5);
    loop.advance(1.5);
    RecordingCanvas canvas(WindowServer::shared().appearance());
    chip.panel().panel().render(canvas);
    const auto& items = canvas.items();
    auto text = std::find_if(items.begin(), items.end(), [](const auto& i) { return i.op == "text"; });
    auto blur = std::find_if(items.begin(), items.end(), [](const auto& i) { return i.op == "blur"; });
    ASSERT_NE(text, items.end());
    ASSERT_NE(blur, items.end());
    EXPECT_LT(blur - items.begin(), text - items.begin());
    EXPECT_EQ(text->text, "中文");
    EXPECT_EQ(text->color, (Rgba{1, 1, 1, 0.85}));
    // The glass spans the content (text and padding) and the text sits inside it.
    EXPECT_LE(blur->bounds.minX(), text->bounds.minX() - 12 + 1e-6);
    EXPECT_GE(blur->bounds.maxX(), text->bounds.maxX() + 12 - 1e-6);
}

}  // namespace
}  // namespace sivo
