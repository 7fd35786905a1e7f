// The capture-source picker: a card centred on the screen, operated by clicks.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/MainLoop.h"
#include "platform/graphics/CairoCanvas.h"
#include "platform/ui/WindowServer.h"
#include "shell/meeting/MeetingCapturePickerPanel.h"

namespace sivo {
namespace {

class PickerTest : public ::testing::Test {
protected:
    void TearDown() override { WindowServer::shared().reset(); }

    Panel& window() { return picker.panel().panel(); }
    std::vector<std::string> texts() {
        std::vector<std::string> found;
        for (const auto* view : picker.panel().hosting().rootView()->findAll("text"))
            found.push_back(static_cast<const ui::TextView*>(view)->text());
        return found;
    }
    // Opens the card; what it chose lands in `chosen`.
    void open() {
        picker.show([this](MeetingCaptureSelection selection) {
            EXPECT_FALSE(picker.isShown()) << "closed before the choice is told";
            chosen.push_back(selection);
        });
    }

    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    MeetingCapturePickerPanel picker;
    std::vector<MeetingCaptureSelection> chosen;
};

TEST_F(PickerTest, OpensCentredInTheVisibleFrameWithARowPerSelectionInOrder) {
    WindowServer::shared().setScreens({Screen{Rect(0, 0, 1440, 900), Rect(0, 70, 1440, 805)}});
    open();
    EXPECT_TRUE(picker.isShown());
    ASSERT_TRUE(window().isVisible());
    EXPECT_EQ(window().frame().midX(), 720);
    EXPECT_EQ(window().frame().midY(), 70 + 805 / 2.0);
    EXPECT_EQ(window().frame().width(), 360 + 2 * 16) << "the card and its transparent margin";
    EXPECT_EQ(window().styleMask() & window::kStyleNonactivatingPanel, window::kStyleNonactivatingPanel);
    EXPECT_EQ(window().level(), window::kPopUpMenuLevel);
    EXPECT_EQ(texts(), (std::vector<std::string>{"选择录入声道", "本次录音结束前保持不变", "麦克风",
                                                 "麦克风 + 电脑声音", "取消"}));
    const auto symbols = picker.panel().hosting().rootView()->findAll("symbol");
    EXPECT_EQ(symbols.size(), 4u) << "an icon and a chevron per row";

    // Two rows as wide as the card's content, then the cancel button at the right.
    const auto taps = window().tapFrames();
    ASSERT_EQ(taps.size(), 3u);
    EXPECT_GT(taps[0].minY(), taps[1].minY()) << "the microphone row is above";
    EXPECT_EQ(taps[0].width(), 360 - 2 * 18);
    EXPECT_EQ(taps[1].width(), taps[0].width());
    EXPECT_EQ(taps[2].maxX(), taps[0].maxX());

    // A picture for people in the build's previews.
    const std::filesystem::path previews = std::filesystem::path(SIVO_BINARY_DIR) / "previews";
    std::filesystem::create_directories(previews);
    CairoCanvas canvas(window().frame().size, 2, Appearance::light);
    window().render(canvas);
    EXPECT_TRUE(canvas.writePng(previews / "meeting-picker.png"));
}

TEST_F(PickerTest, AClickAnywhereInARowChoosesItAndClosesAtOnce) {
    open();
    const Rect row = window().tapFrames()[1];
    // The empty middle between the title and the chevron.
    EXPECT_NE(WindowServer::shared().click({row.minX() + row.width() * 0.7, row.midY()}), nullptr);
    EXPECT_EQ(chosen, (std::vector<MeetingCaptureSelection>{MeetingCaptureSelection::microphoneAndSystemAudio}));
    EXPECT_FALSE(picker.isShown());
    EXPECT_FALSE(window().isVisible()) << "no fade";
    EXPECT_EQ(window().alpha(), 1);

    // The row's rounded shape takes the click: not its very corner, but its edge.
    open();
    const Rect first = window().tapFrames()[0];
    WindowServer::shared().click({first.minX() + 1, first.maxY() - 1});
    EXPECT_TRUE(picker.isShown());
    WindowServer::shared().click({first.minX() + 12, first.maxY() - 1});
    EXPECT_EQ(chosen.back(), MeetingCaptureSelection::microphone);
}

TEST_F(PickerTest, CancelAndHideCloseWithoutAChoice) {
    open();
    const Rect cancel = window().tapFrames()[2];
    WindowServer::shared().click({cancel.midX(), cancel.midY()});
    EXPECT_FALSE(picker.isShown());
    EXPECT_FALSE(window().isVisible());

    open();
    picker.hide();
    EXPECT_FALSE(picker.isShown());
    EXPECT_FALSE(window().isVisible());
    loop.runUntilIdle();
    EXPECT_TRUE(chosen.empty());
}

TEST_F(PickerTest, ASecondShowTakesTheNewCallbackAndNoScreenShowsNothing) {
    std::vector<std::string> told;
    picker.show([&](MeetingCaptureSelection) { told.push_back("first"); });
    picker.show([&](MeetingCaptureSelection) { told.push_back("second"); });
    const Rect row = window().tapFrames()[0];
    WindowServer::shared().click({row.midX(), row.midY()});
    EXPECT_EQ(told, (std::vector<std::string>{"second"}));

    WindowServer::shared().setScreens({});
    open();
    EXPECT_FALSE(picker.isShown());
    EXPECT_FALSE(window().isVisible());
}

}  // namespace
}  // namespace sivo
