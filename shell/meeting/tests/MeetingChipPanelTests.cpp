// The meeting chip in the bottom-right corner: placement, the recording dot, the
// per-second refresh and the flashed notices.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/base/MainLoop.h"
#include "platform/ui/WindowServer.h"
#include "shell/meeting/MeetingChipPanel.h"

namespace sivo {
namespace {

using namespace std::chrono_literals;

class MeetingChipTest : public ::testing::Test {
protected:
    void SetUp() override {
        bloomObservation = chip.bloom().observe([this] { blooms.push_back(chip.bloom().bloomed()); });
    }
    void TearDown() override { WindowServer::shared().reset(); }

    Panel& window() { return chip.panel().panel(); }
    bool visible() { return window().isVisible(); }
    std::vector<std::string> texts() {
        std::vector<std::string> found;
        for (const auto* view : chip.panel().hosting().rootView()->findAll("text"))
            found.push_back(static_cast<const ui::TextView*>(view)->text());
        return found;
    }
    bool hasDot() { return !chip.panel().hosting().rootView()->findAll("shape").empty(); }

    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    MeetingChipPanel chip;
    std::vector<bool> blooms;  // the bloomed flag at each change of the choreographer
    Subscription bloomObservation;
};

TEST_F(MeetingChipTest, ShowsTheRecordingWithItsDotSixteenPointsFromTheVisibleCorner) {
    WindowServer::shared().setScreens({Screen{Rect(0, 0, 1440, 900), Rect(0, 70, 1380, 805)}});
    chip.show("麦克风 0:00:01", true);
    EXPECT_TRUE(visible());
    EXPECT_EQ(texts(), (std::vector<std::string>{"麦克风 0:00:01"}));
    EXPECT_TRUE(hasDot());
    EXPECT_EQ(window().frame().maxX(), 1380 - 16);
    EXPECT_EQ(window().frame().minY(), 70 + 16);
    EXPECT_EQ(window().level(), window::kPopUpMenuLevel);
    loop.advance(0.03);
    EXPECT_TRUE(chip.bloom().bloomed());

    // The chip grows with its text and keeps its corner.
    const double width = window().frame().width();
    chip.show("麦克风 0:00:02　⚠ 已超两小时，角色区分可能下降", true);
    EXPECT_GT(window().frame().width(), width);
    EXPECT_EQ(window().frame().maxX(), 1380 - 16);
    EXPECT_EQ(window().frame().minY(), 70 + 16);
    EXPECT_FALSE(chip.hasPendingHide()) << "a recording's text stays";
    loop.advance(60);
    EXPECT_TRUE(visible());
}

TEST_F(MeetingChipTest, TheRefreshNeverBloomsAgainAndCancelsAFlashsHide) {
    chip.flash("录音已保存，正在处理…", 3000ms);
    EXPECT_FALSE(hasDot());
    loop.advance(0.5);
    EXPECT_EQ(blooms, (std::vector<bool>{true})) << "bloomed once";
    for (int second = 1; second <= 5; ++second) {
        chip.show("麦克风 0:00:0" + std::to_string(second), true);
        EXPECT_FALSE(chip.hasPendingHide());
        loop.advance(1);
    }
    EXPECT_TRUE(visible());
    EXPECT_EQ(window().alpha(), 1);
    EXPECT_EQ(blooms, (std::vector<bool>{true})) << "no new bloom per second";
    EXPECT_EQ(texts(), (std::vector<std::string>{"麦克风 0:00:05"}));
}

TEST_F(MeetingChipTest, AFlashHidesAfterItsDurationAndASecondFlashTakesOver) {
    chip.flash("⚠ 处理失败，录音已保存", 6000ms);
    loop.advance(4);
    chip.flash("纪要已生成", 4000ms);
    loop.advance(3);  // past the first flash's end
    EXPECT_TRUE(visible());
    EXPECT_EQ(texts(), (std::vector<std::string>{"纪要已生成"}));
    loop.advance(1.01);  // the second's 4 s are over: retract and fade
    EXPECT_TRUE(chip.bloom().retracting());
    EXPECT_LT(window().alpha(), 1);
    loop.advance(0.2);
    EXPECT_FALSE(visible());
}

TEST_F(MeetingChipTest, AShowDuringTheFadeBringsItBackForGood) {
    chip.flash("纪要已生成", 1000ms);
    loop.advance(1.1);  // half-way through the 0.2 s fade
    ASSERT_LT(window().alpha(), 1);
    chip.show("麦克风 0:00:01", true);
    EXPECT_EQ(window().alpha(), 1);
    loop.advance(1);
    EXPECT_TRUE(visible()) << "the fade's end no longer orders it out";
    EXPECT_EQ(window().alpha(), 1);
    loop.advance(0.03);
    EXPECT_TRUE(chip.bloom().bloomed()) << "it bloomed again after the retract";
}

TEST_F(MeetingChipTest, WithoutAScreenNothingShowsButAFlashStillHidesLater) {
    WindowServer::shared().setScreens({});
    chip.show("麦克风 0:00:01", true);
    EXPECT_FALSE(visible());
    chip.flash("⚠ 麦克风权限被拒", 6000ms);
    EXPECT_FALSE(visible());
    EXPECT_TRUE(chip.hasPendingHide());
    loop.advance(6);
    EXPECT_FALSE(chip.hasPendingHide());
    EXPECT_TRUE(chip.bloom().retracting());
}

}  // namespace
}  // namespace sivo
