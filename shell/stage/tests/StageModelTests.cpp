#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "platform/graphics/BlendMode.h"
#include "shell/stage/KeyCap.h"
#include "shell/stage/KeyFeature.h"
#include "shell/stage/StageGeometry.h"

namespace sivo {
namespace {

using K = KeyboardKeyID;
using C = MeetingHotkeyCharacter;
using F = KeyFeature;

TEST(KeyCaps, EveryRowIsFifteenUnitsAndTheSpaceBarIs4Dash3) {
    std::map<int, double> widths;
    std::map<int, double> nextX;
    for (const auto& cap : KeyCap::keys()) {
        EXPECT_DOUBLE_EQ(cap.x, nextX[cap.row]) << cap.id;  // caps follow each other without holes
        nextX[cap.row] += cap.w;
        widths[cap.row] += cap.w;
    }
    ASSERT_EQ(widths.size(), 5u);
    for (const auto& [row, width] : widths) EXPECT_DOUBLE_EQ(width, 15) << "row " << row;

    const KeyCap* space = KeyCap::find("4-3");
    ASSERT_TRUE(space);
    EXPECT_EQ(space->main, "");
    EXPECT_EQ(space->interactive, K::character(C::space));
    EXPECT_DOUBLE_EQ(space->w, 6.25);
    EXPECT_EQ(KeyCap::find("0-0")->interactive, K::character(C::backtick));
    EXPECT_EQ(KeyCap::find("1-13")->interactive, K::character(C::backslash));
    // Every character key is on the board once, and so is every other key.
    std::map<K, int> seen;
    for (const auto& cap : KeyCap::keys())
        if (cap.interactive) ++seen[*cap.interactive];
    EXPECT_EQ(seen.size(), 48u + 9u);
    for (const auto& [key, n] : seen) EXPECT_EQ(n, 1) << key.name();
}

TEST(KeyCaps, OnlyTheMeetingTabTakesLettersAndSomeCapsNeverTakeClicks) {
    struct Case {
        const char* id;
        F feature;
        bool interactive;
    };
    const Case cases[] = {
        {"3-11", F::voiceInput, true},                                              // right Shift
        {"4-0", F::fuzzyPinyin, true},                                              // left Control
        {"1-0", F::translateLanguage, true},                                        // Tab
        {"0-0", F::candidates, true},                                               // backtick
        {"4-1", F::switchLanguage, false},                                          // left Option
        {"4-1", F::meetingRecording, true},   {"2-5", F::voiceInput, false},        // G
        {"2-5", F::meetingRecording, true},   {"4-3", F::tips, false},              // space
        {"4-3", F::meetingRecording, true},   {"4-2", F::meetingRecording, false},  // left Command
        {"0-13", F::meetingRecording, false},                                       // Delete
        {"2-12", F::meetingRecording, false},                                       // Return
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(KeyCap::find(c.id)->isInteractive(c.feature), c.interactive);
    }
    // A click goes to the cap under it, and nowhere between caps or on a dead cap.
    const Point origin{100, 50};
    const KeyCap& g = *KeyCap::find("2-5");
    const Rect r = g.rect(origin);
    const Point middle{r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
    EXPECT_EQ(KeyCap::hit(middle, origin, F::meetingRecording), &g);
    EXPECT_EQ(KeyCap::hit(middle, origin, F::voiceInput), nullptr);
    EXPECT_EQ(KeyCap::hit({r.origin.x - KeyCap::gap() / 4, middle.y}, origin, F::meetingRecording), nullptr);
    const Rect command = KeyCap::find("4-2")->rect(origin);
    EXPECT_EQ(KeyCap::hit({command.origin.x + 5, command.origin.y + 5}, origin, F::meetingRecording), nullptr);
}

TEST(KeyFeatures, NamesKeysAndSlots) {
    EXPECT_EQ(keyFeature("fuzzyPinyin"), F::fuzzyPinyin);
    EXPECT_EQ(keyFeature("voice"), std::nullopt);
    for (auto f : kAllKeyFeatures) EXPECT_EQ(keyFeature(rawValue(f)), f);
    EXPECT_EQ(title(F::tips), "选择Tips");

    EXPECT_EQ(slot(F::switchLanguage, K::controlR()), ModifierKeySlot::controlPair);
    EXPECT_EQ(slot(F::switchLanguage, K::shiftR()), std::nullopt);
    EXPECT_EQ(slot(F::translateVoice, K::shiftR()), ModifierKeySlot::rightShift);
    EXPECT_EQ(slot(F::meetingRecording, K::shiftR()), std::nullopt);
    EXPECT_EQ(candidateKeys(F::meetingRecording),
              (std::vector<K>{K::optionL(), K::commandR(), K::controlR(), K::shiftR()}));
    EXPECT_TRUE(candidateKeys(F::translateLanguage).empty());
    EXPECT_EQ(physicalKeys(ModifierKeySlot::controlPair), (KeyboardKeySet{K::controlL(), K::controlR()}));
    for (auto m : kAllMeetingHotkeyModifiers) EXPECT_EQ(meetingModifier(stageKey(m)), m);

    EXPECT_EQ(blendMode("柔光"), BlendMode::softLight);
    EXPECT_EQ(rawValue(BlendMode::plusDarker), "加深");
}

TEST(StageGeometry, ThreePagesInA1200By700Stage) {
    const std::vector<StagePage> pages = {
        {StageVariant::typing, {}, {F::switchLanguage}, "键入", "Typing"},
        {StageVariant::corner, {}, {F::voiceInput}, "语音", "Voice"},
        {StageVariant::corner, {}, {F::translateSelect}, "翻译", "Translate"},
    };
    const Size size{1200, 700};
    const auto rest0 = StageGeometry::make(size, 3, 0, StageGeometry::cornerTarget(pages, 0));
    EXPECT_NEAR(rest0.unit, 43.89, 1e-9);
    EXPECT_NEAR(rest0.keyboardWidth, 658.35, 1e-9);
    EXPECT_NEAR(rest0.boardHeight, 272.65, 1e-9);
    EXPECT_NEAR(rest0.keyboardLeft, 532, 1e-9);
    EXPECT_NEAR(rest0.boardTop, 213.675, 1e-9);
    EXPECT_EQ(rest0.visiblePages(), std::vector<int>{0});
    EXPECT_TRUE(rest0.wipeAtRest());

    const auto rest1 = StageGeometry::make(size, 3, 1, StageGeometry::cornerTarget(pages, 1));
    EXPECT_NEAR(rest1.keyboardLeft, 454.65, 1e-9);
    EXPECT_NEAR(rest1.boardTop, 167.675, 1e-9);
    EXPECT_NEAR(rest1.keyGridOrigin.y, 167.675 + 33 * 1.33, 1e-9);
    EXPECT_NEAR(rest1.resting(StageVariant::typing).originX, 532, 1e-9);

    const auto half = StageGeometry::make(size, 3, 0.5, 0.5);
    EXPECT_EQ(half.visiblePages(), (std::vector<int>{0, 1}));
    EXPECT_DOUBLE_EQ(half.weight(0), 0.5);
    EXPECT_DOUBLE_EQ(half.weight(1), 0.5);
    EXPECT_DOUBLE_EQ(half.wipePosition(), 0.5);
    EXPECT_EQ(half.nearestPage, 1);  // halves round away from zero
    EXPECT_FALSE(half.wipeAtRest());

    struct Wipe {
        double t, edge;
    };
    for (const auto& w : {Wipe{0.1, 0}, Wipe{0.9, 1}, Wipe{1.5, 0.5}, Wipe{0.2, 0.08}}) {
        SCOPED_TRACE(w.t);
        EXPECT_NEAR(StageGeometry::make(size, 3, w.t, 1).wipePosition(), w.edge, 1e-9);
    }
    const auto last = StageGeometry::make(size, 3, 2, 1);
    EXPECT_EQ(last.lowerPage, 2);
    EXPECT_EQ(last.upperPage, 2);
    EXPECT_EQ(last.visiblePages(), std::vector<int>{2});
    EXPECT_TRUE(last.wipeAtRest());
}

}  // namespace
}  // namespace sivo
