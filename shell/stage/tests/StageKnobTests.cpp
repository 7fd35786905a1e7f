// The stage's knob: options per feature, what a choice writes and calls, the drag
// mapping, and the page-size setter the glow bar shares.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/MainLoop.h"
#include "platform/graphics/RecordingCanvas.h"
#include "shell/stage/KeyboardStage.h"
#include "shell/stage/StageConstants.h"
#include "shell/stage/StageKnob.h"
#include "shell/stage/StageKnobView.h"
#include "testing/doubles/TempFolder.h"

namespace sivo {
namespace {

using F = KeyFeature;
using Labels = std::vector<std::string>;

// One typing page holding every feature, so a test picks a feature by tab.
class StageKnobTest : public ::testing::Test {
protected:
    void SetUp() override {
        KeyboardStage::Inputs in;
        in.pages = {{StageVariant::typing, StageTouchBarDecoration::none,
                     std::vector<KeyFeature>(kAllKeyFeatures.begin(), kAllKeyFeatures.end()), "键入", "Typing"}};
        in.langCompose = Binding<AsciiSwitchAction>::to(langCompose);
        in.capsLock = Binding<bool>::to(capsLock);
        in.pageSize = Binding<int>::to(pageSize);
        in.asrModel = Binding<VoiceASRModel>::to(asrModel);
        in.llmProvider = Binding<ChatCompletions::Provider>::to(provider);
        in.apply = [this] { calls.push_back("apply"); };
        in.applyCandidates = [this] { calls.push_back("candidates:" + std::to_string(pageSize)); };
        in.applyASRModel = [this] { calls.push_back("asr"); };
        in.applyLLMProvider = [this] { calls.push_back("provider"); };
        stage = std::make_unique<KeyboardStage>(std::move(in), PreferencesStore(home.path() / "prefs.json"));
    }
    void show(F feature) { stage->selectFeature(0, feature); }

    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    testing::TempFolder home;
    AsciiSwitchAction langCompose = AsciiSwitchAction::commitCode;
    bool capsLock = false;
    int pageSize = 5;
    VoiceASRModel asrModel = VoiceASRModel::qwen;
    ChatCompletions::Provider provider = ChatCompletions::Provider::deepSeek;
    std::vector<std::string> calls;
    std::unique_ptr<KeyboardStage> stage;
};

TEST_F(StageKnobTest, EachFeatureOffersItsOptionsWithTheCurrentOneSelected) {
    pageSize = 12;
    asrModel = VoiceASRModel::mimo;
    provider = ChatCompletions::Provider::mimo;
    capsLock = true;
    const std::vector<std::pair<F, std::optional<Knob>>> cases{
        {F::switchLanguage, Knob{{"候选", "字母", "清空"}, 1}},
        {F::capsLock, Knob{{"关", "开"}, 1}},
        {F::candidates, Knob{{"3", "4", "5", "6", "7", "8", "9"}, 6}},
        {F::voiceInput, Knob{{"千问百炼", "小米 MiMo"}, 1}},
        {F::translateSelect, Knob{{"DeepSeek", "小米 MiMo"}, 1}},
        {F::translateCompose, Knob{{"DeepSeek", "小米 MiMo"}, 1}},
        {F::translateVoice, Knob{{"DeepSeek", "小米 MiMo"}, 1}},
        {F::translateLanguage, Knob{{"DeepSeek", "小米 MiMo"}, 1}},
        {F::tips, std::nullopt},
        {F::fuzzyPinyin, std::nullopt},
        {F::meetingRecording, std::nullopt},
    };
    for (const auto& [feature, knob] : cases) {
        SCOPED_TRACE(std::string(rawValue(feature)));
        show(feature);
        EXPECT_EQ(knobModel(*stage), knob);
    }
    pageSize = 1;
    show(F::candidates);
    EXPECT_EQ(knobModel(*stage)->index, 0);
}

TEST_F(StageKnobTest, AChoiceWritesThenCallsAndTheCurrentOptionCallsNothing) {
    struct Case {
        F feature;
        int index;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases{
        {F::candidates, 7, {"candidates:9"}},   // 10 is clamped to 9
        {F::candidates, 8, {}},                 // already 9
        {F::candidates, -5, {"candidates:3"}},  // the lowest
        {F::capsLock, 0, {}},
        {F::capsLock, 3, {"apply"}},
        {F::capsLock, 1, {}},
        {F::capsLock, 0, {"apply"}},
        {F::switchLanguage, 9, {"apply"}},  // clear
        {F::switchLanguage, 2, {}},
        {F::voiceInput, 1, {"asr"}},
        {F::voiceInput, 5, {}},
        {F::translateVoice, 1, {"provider"}},
        {F::translateLanguage, 1, {}},
        {F::tips, 1, {}},
        {F::fuzzyPinyin, 1, {}},
        {F::meetingRecording, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.feature)) + " " + std::to_string(c.index));
        calls.clear();
        show(c.feature);
        setKnob(*stage, c.index);
        EXPECT_EQ(calls, c.calls);
    }
    EXPECT_EQ(pageSize, 3);
    EXPECT_FALSE(capsLock);
    EXPECT_EQ(langCompose, AsciiSwitchAction::clear);
    EXPECT_EQ(asrModel, VoiceASRModel::mimo);
    EXPECT_EQ(provider, ChatCompletions::Provider::mimo);
}

TEST_F(StageKnobTest, TheLanguageKnobShowsNoopAsItsFirstOptionAndTurningThereWritesIt) {
    langCompose = AsciiSwitchAction::noop;
    show(F::switchLanguage);
    EXPECT_EQ(knobModel(*stage)->index, 0);
    setKnob(*stage, 0);
    EXPECT_EQ(langCompose, AsciiSwitchAction::commitText);
    EXPECT_EQ(calls, std::vector<std::string>{"apply"});
}

TEST_F(StageKnobTest, PageSizeIsClampedAndOnlyAChangeIsApplied) {
    const std::vector<std::tuple<int, int, int, std::vector<std::string>>> cases{
        {9, 12, 9, {}},
        {5, 2, 3, {"candidates:3"}},
        {12, 9, 9, {"candidates:9"}},  // a raw 12 is stored as 9
        {4, 7, 7, {"candidates:7"}},
    };
    for (const auto& [before, asked, after, expected] : cases) {
        SCOPED_TRACE(asked);
        pageSize = before;
        calls.clear();
        setPageSize(*stage, asked);
        EXPECT_EQ(pageSize, after);
        EXPECT_EQ(calls, expected);
    }
}

TEST_F(StageKnobTest, ADragTurnsTheKnobByTheAngleFromStraightUp) {
    const double d = 16 * 1.33;  // 21.28
    const double c = d / 2;
    auto at = [c](double degrees, double radius) {
        const double a = degrees * M_PI / 180;
        return Point{c + radius * std::sin(a), c - radius * std::cos(a)};
    };
    struct Case {
        Point location;
        int count;
        std::optional<int> index;
    };
    const std::vector<Case> cases{
        {{10.64, 0}, 7, 3},                            // straight up: 6 per page
        {{0, 21.28}, 7, 0},                            // lower left, exactly −135°
        {{21.28, 21.28}, 7, 6},                        // lower right
        {{10.64, 21.28}, 7, 6},                        // straight down clamps to the last
        {{10.64, 10.64}, 7, {}},                       // the centre
        {{10.64, 9.7}, 7, {}},                         // within 1 pt of it
        {at(22, 8), 7, 3},                             // 45° per option: up to ±22.5° stays
        {at(23, 8), 7, 4},       {at(10, 8), 2, 1},    // two options split at straight up
        {at(-10, 8), 2, 0},      {{10.64, 0}, 1, {}},  // one option: nothing to turn
    };
    for (const auto& c2 : cases) {
        SCOPED_TRACE(std::to_string(c2.location.x) + "," + std::to_string(c2.location.y));
        EXPECT_EQ(knobIndexAt(c2.location, d, c2.count), c2.index);
    }

    show(F::candidates);
    dragKnob(*stage, {10.64, 0});
    EXPECT_EQ(pageSize, 6);
    dragKnob(*stage, {10.64, 10.64});
    EXPECT_EQ(pageSize, 6);
    show(F::tips);
    dragKnob(*stage, {0, 21.28});
    EXPECT_EQ(calls, std::vector<std::string>{"candidates:6"}) << "a feature without a knob ignores drags";
}

// A stage shown with only some of its values bound (a preview) offers every knob
// at its first option and turning one writes nothing.
TEST(StageKnob, UnboundValuesShowTheFirstOptionAndTurningWritesNothing) {
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    testing::TempFolder home;
    KeyboardStage::Inputs in;
    in.pages = {{StageVariant::typing, StageTouchBarDecoration::none,
                 std::vector<KeyFeature>(kAllKeyFeatures.begin(), kAllKeyFeatures.end()), "键入", "Typing"}};
    in.pageSize = Binding<int>::constant(6);
    KeyboardStage stage(std::move(in), PreferencesStore(home.path() / "prefs.json"));
    for (auto feature : {F::switchLanguage, F::capsLock, F::voiceInput, F::translateSelect}) {
        SCOPED_TRACE(std::string(rawValue(feature)));
        stage.selectFeature(0, feature);
        const auto knob = knobModel(stage);
        ASSERT_TRUE(knob);
        EXPECT_EQ(knob->index, 0);
        setKnob(stage, 1);
        EXPECT_EQ(knobModel(stage)->index, 0);
    }
}

TEST(StageKnob, TheGripPointsFromMinus135ToPlus135Degrees) {
    const std::vector<std::tuple<int, int, double>> cases{
        {0, 7, -135}, {3, 7, 0}, {6, 7, 135}, {0, 2, -135}, {1, 2, 135}, {0, 1, 0}, {0, 0, 0},
    };
    for (const auto& [index, count, degrees] : cases)
        EXPECT_NEAR(knobGripAngle(index, count) * 180 / M_PI, degrees, 1e-9) << index << "/" << count;
}

// The light side of the knob is white at the light's strength over the layer under
// it; a grey of that level would darken the grip and blacken half of each rim.
TEST(StageKnobView, TheLitEdgesAreWhiteAtTheLightsStrengthAndTheShadedOnesBlack) {
    using K = StageConstants;
    const KnobLight light{0.6, -0.8, 0.5};
    RecordingCanvas canvas(Appearance::dark);
    StageKnobView::drawKnob(canvas, 32, Knob{{"关", "开"}, 1}, light);
    const auto isWhite = [](const Rgba& c) { return c.r == 1 && c.g == 1 && c.b == 1; };
    const auto isBlack = [](const Rgba& c) { return c.r == 0 && c.g == 0 && c.b == 0; };
    std::vector<double> lit, shaded;
    for (const auto& item : canvas.items()) {
        if (item.op == "layer" || item.blend == BlendMode::normal) continue;
        const bool hi = item.blend == BlendMode::overlay;
        SCOPED_TRACE(item.op + (hi ? " overlay" : " multiply"));
        auto& into = hi ? lit : shaded;
        if (!item.gradient) {
            EXPECT_TRUE(hi ? isWhite(item.color) : isBlack(item.color));
            into.push_back(item.color.a);
            continue;
        }
        // From the lit end's colour to clear at the middle, or from clear to the shade.
        const auto& stops = item.gradient->stops;
        ASSERT_EQ(stops.size(), 2u);
        const Rgba strong = (hi ? stops[0] : stops[1]).color.resolve(Appearance::dark);
        const Rgba middle = (hi ? stops[1] : stops[0]).color.resolve(Appearance::dark);
        EXPECT_EQ((hi ? stops[1] : stops[0]).location, 0.5);
        EXPECT_TRUE(hi ? isWhite(strong) : isBlack(strong));
        EXPECT_EQ(middle.a, 0);
        into.push_back(strong.a);
    }
    const auto near = [](std::vector<double> got, std::vector<double> want) {
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-9);
    };
    near(lit, {0.5 * K::gripHiOpacity, 0.5 * K::gripRimLight, 0.5 * K::knobRimLight});
    near(shaded, {0.5 * K::gripLoOpacity, 0.5 * K::gripRimDark, 0.5 * K::knobRimDark});
}

}  // namespace
}  // namespace sivo
