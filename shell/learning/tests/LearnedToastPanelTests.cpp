#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/base/MainLoop.h"
#include "platform/ui/WindowServer.h"
#include "shell/learning/LearnedToastPanel.h"

namespace sivo::learning {
namespace {

using Learned = CorrectionLexicon::Learned;
using nlohmann::json;

const std::vector<Learned> kOne{{"张伟", "章伟", "zhangwei"}};
const std::vector<Learned> kThree{{"张伟", "章伟", "zhangwei"}, {"立布莱姆", "librime", ""}, {"斯沃", "Sivo", ""}};

// Each text of the word area with its own opacity (the one directly around it).
void collect(const json& node, std::map<std::string, double>& out) {
    if (node["kind"] == "opacity" && node.contains("children") && node["children"][0]["kind"] == "text")
        out[node["children"][0]["text"].get<std::string>()] = node["opacity"].get<double>();
    if (node.contains("children"))
        for (const auto& child : node["children"]) collect(child, out);
}

class Toast : public ::testing::Test {
protected:
    void TearDown() override { WindowServer::shared().reset(); }

    bool visible() { return toast.panel().panel().isVisible(); }
    const Rect& frame() { return toast.panel().panel().frame(); }
    std::map<std::string, double> words() {
        std::map<std::string, double> out;
        collect(toast.panel().hosting().rootView()->dump(), out);
        return out;
    }
    std::string symbol() {
        auto symbols = toast.panel().hosting().rootView()->findAll("symbol");
        return symbols.empty() ? "" : symbols[0]->dump()["symbol"].get<std::string>();
    }
    bool hasUndoButton() { return !toast.panel().panel().tapFrames().empty(); }
    // Clicks the undo button where it is on screen.
    void clickUndo() {
        const auto taps = toast.panel().panel().tapFrames();
        ASSERT_EQ(taps.size(), 1u);
        const Rect button = taps[0];
        WindowServer::shared().click({button.midX(), button.midY()});
    }

    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    LearnedToastPanel toast;
};

TEST_F(Toast, OnePairShowsAtTheBottomCentreSwapsUnderTheLightAndHidesAfterFiveSeconds) {
    loop.advance(10);
    int undos = 0;
    toast.show(kOne, false, [&] { ++undos; });
    ASSERT_TRUE(visible());
    // The default screen's visible frame is 0, 0, 1440, 875: the bottom edge 18 % up.
    EXPECT_DOUBLE_EQ(frame().minY(), 157.5);
    EXPECT_DOUBLE_EQ(frame().midX(), 720);
    EXPECT_EQ(symbol(), "character.book.closed.fill");
    EXPECT_TRUE(hasUndoButton());
    EXPECT_FALSE(toast.bloom().bloomed());
    loop.advance(0.03);
    EXPECT_TRUE(toast.bloom().bloomed());
    EXPECT_TRUE(toast.isAnimating());

    // The recognised form alone, then the cross-fade, then the user's word.
    loop.advance(0.8);
    EXPECT_EQ(words()["张伟"], 1);
    EXPECT_EQ(words()["章伟"], 0);
    loop.advance(0.42);  // 1.25 s: half way
    EXPECT_NEAR(words()["张伟"], 0.5, 0.03);
    EXPECT_NEAR(words()["章伟"], 0.5, 0.03);
    loop.advance(0.5);
    EXPECT_EQ(words()["张伟"], 0);
    EXPECT_EQ(words()["章伟"], 1);
    EXPECT_EQ(words()["已撤销"], 0);
    EXPECT_EQ(words()["输入习惯已更新"], 0);

    loop.advance(5.0 - 1.75 - 0.001);
    EXPECT_FALSE(toast.model().hidden());
    loop.advance(0.001);
    EXPECT_TRUE(toast.model().hidden());
    EXPECT_TRUE(toast.bloom().retracting());
    EXPECT_FALSE(toast.isAnimating());
    EXPECT_TRUE(visible());  // fading out
    loop.advance(0.2);
    EXPECT_FALSE(visible());
    EXPECT_EQ(undos, 0);
}

TEST_F(Toast, ThreePairsPlayOneAfterAnotherAndStay12Point6Seconds) {
    EXPECT_DOUBLE_EQ(LearnedToastPanel::dismissDelay(1), 5.0);
    EXPECT_DOUBLE_EQ(LearnedToastPanel::dismissDelay(3), 12.6);
    EXPECT_DOUBLE_EQ(LearnedToastPanel::dismissDelay(0), 5.0);
    toast.show(kThree, false, nullptr);
    loop.advance(3.8 + 0.5);
    EXPECT_EQ(words()["立布莱姆"], 1);
    EXPECT_EQ(words()["章伟"], 0);
    // The third word is fully shown from 9.2 s and stays past its slot.
    loop.advance(9.2 - 4.3 - 0.05);
    EXPECT_GT(words()["斯沃"], 0);
    loop.advance(0.05);
    EXPECT_EQ(words()["Sivo"], 1);
    EXPECT_EQ(words()["斯沃"], 0);
    loop.advance(12.6 - 9.2 - 0.01);
    EXPECT_FALSE(toast.model().hidden());
    EXPECT_EQ(words()["Sivo"], 1);
    loop.advance(0.01);
    EXPECT_TRUE(toast.model().hidden());
}

TEST_F(Toast, UndoRunsOnceSaysUndoneWithTheArrowAndHidesSoon) {
    int undos = 0;
    toast.show(kThree, true, [&] { ++undos; });
    loop.advance(2);
    clickUndo();
    EXPECT_EQ(undos, 1);
    EXPECT_TRUE(toast.model().undone());
    EXPECT_EQ(symbol(), "arrow.uturn.backward");
    EXPECT_FALSE(hasUndoButton());
    auto shown = words();
    EXPECT_EQ(shown["已撤销"], 1);
    EXPECT_EQ(shown.count("撤销"), 0u);
    for (const auto& pair : kThree) {
        EXPECT_EQ(shown[pair.old], 0);
        EXPECT_EQ(shown[pair.newWord], 0);
    }
    // A second press in between does nothing.
    toast.undo();
    EXPECT_EQ(undos, 1);
    loop.advance(0.89);
    EXPECT_FALSE(toast.model().hidden());
    loop.advance(0.01);
    EXPECT_TRUE(toast.model().hidden());
    EXPECT_EQ(undos, 1);
}

TEST_F(Toast, HabitsAloneShowSparklesWithoutLightAndKeepTheUndo) {
    int undos = 0;
    toast.show({}, true, [&] { ++undos; });
    EXPECT_TRUE(toast.model().habitsOnly());
    EXPECT_EQ(symbol(), "sparkles");
    loop.advance(1.25);
    EXPECT_EQ(words()["输入习惯已更新"], 1);
    EXPECT_EQ(toast.panel().hosting().rootView()->findAll("canvas").size(), 1u);
    const LearnedToastView view{&toast.model(), &toast.bloom(), {}, nullptr};
    EXPECT_FALSE(view.clock(1.25).sweep);
    EXPECT_TRUE(hasUndoButton());
    loop.advance(5 - 1.25);
    EXPECT_TRUE(toast.model().hidden());
}

TEST_F(Toast, ANewShowRestartsTheClockTheUndoAndTheHide) {
    int first = 0, second = 0;
    toast.show(kOne, false, [&] { ++first; });
    loop.advance(3);
    const std::vector<Learned> other{{"斯沃", "Sivo", ""}};
    toast.show(other, false, [&] { ++second; });
    EXPECT_DOUBLE_EQ(toast.model().startedAt(), 3);
    EXPECT_EQ(words()["斯沃"], 1);
    EXPECT_EQ(words().count("张伟"), 0u);
    loop.advance(2.5);  // past the first show's hide
    EXPECT_FALSE(toast.model().hidden());
    clickUndo();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);

    // After an undo a new show offers its own undo again.
    toast.show(kOne, false, [&] { ++first; });
    EXPECT_FALSE(toast.model().undone());
    EXPECT_TRUE(hasUndoButton());
    loop.advance(1);  // past the undone toast's hide
    EXPECT_FALSE(toast.model().hidden());
    clickUndo();
    EXPECT_EQ(first, 1);
}

TEST_F(Toast, AnEmptyShowOrNoScreenLeavesTheScreenUntouched) {
    toast.show({}, false, nullptr);
    EXPECT_FALSE(visible());
    EXPECT_FALSE(toast.hasPendingDismiss());

    toast.show(kOne, false, nullptr);
    loop.advance(1);
    toast.show({}, false, nullptr);
    EXPECT_DOUBLE_EQ(toast.model().startedAt(), 0);
    EXPECT_EQ(toast.model().pairs(), kOne);
    loop.advance(4);
    EXPECT_TRUE(toast.model().hidden());

    WindowServer::shared().setScreens({});
    loop.advance(1);
    toast.show(kOne, false, nullptr);
    EXPECT_TRUE(toast.model().hidden());
    EXPECT_FALSE(visible());
}

}  // namespace
}  // namespace sivo::learning
