// The stage's glow bar with its ruler, the knob's clicks and drags, the hints and
// the captions with their placement.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/transform/TransformLanguage.h"
#include "platform/base/MainLoop.h"
#include "platform/graphics/CairoCanvas.h"
#include "platform/graphics/DrawingCache.h"
#include "platform/graphics/RecordingCanvas.h"
#include "platform/ui/ViewKit.h"
#include "shell/stage/CandidateGlowBar.h"
#include "shell/stage/KeyboardStage.h"
#include "shell/stage/StageCaptions.h"
#include "shell/stage/StageKnob.h"
#include "shell/stage/StageKnobView.h"
#include "testing/doubles/TempFolder.h"
#include "testing/graphics/CanvasDifference.h"
#include "testing/graphics/DrawnAnew.h"

namespace sivo {
namespace {

using F = KeyFeature;
constexpr double s = 1.33;

class StageViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        KeyboardStage::Inputs in;
        in.pages = {{StageVariant::typing, StageTouchBarDecoration::none,
                     std::vector<KeyFeature>(kAllKeyFeatures.begin(), kAllKeyFeatures.end()), "键入", "Typing"}};
        in.langCompose = Binding<AsciiSwitchAction>::to(langCompose);
        in.capsLock = Binding<bool>::to(capsLock);
        in.pageSize = Binding<int>::to(pageSize);
        in.fuzzy = Binding<FuzzyPinyin>::to(fuzzy);
        in.asrModel = Binding<VoiceASRModel>::to(asrModel);
        in.llmProvider = Binding<ChatCompletions::Provider>::to(provider);
        in.voiceExcludedApps = Binding<VoiceExcludedApps>::to(excluded);
        in.meetingHotkey = Binding<MeetingHotkey>::to(hotkey);
        in.primaryCode = Binding<std::string>::to(primary);
        in.secondaryCode = Binding<std::string>::to(secondary);
        in.apply = [this] { calls.push_back("apply"); };
        in.applyCandidates = [this] { calls.push_back("candidates:" + std::to_string(pageSize)); };
        in.applyFuzzy = [this] { calls.push_back("fuzzy"); };
        in.applyPrimary = [this] { calls.push_back("primary"); };
        in.applySecondary = [this] { calls.push_back("secondary"); };
        in.onCandidateBarHover = [this](bool inside) { calls.push_back(inside ? "hover" : "leave"); };
        stage = std::make_unique<KeyboardStage>(std::move(in), PreferencesStore(home.path() / "prefs.json"));
    }
    void show(F feature) { stage->selectFeature(0, feature); }
    // The opacity the knob's disc is drawn at.
    double knobOpacity() {
        ui::HostingView host;
        host.setRootView(StageKnobView::knob(*stage, {50, 50}, {}));
        host.setFrameSize({100, 100});
        RecordingCanvas canvas(Appearance::light);
        host.draw(canvas);
        for (const auto& item : canvas.items())
            if (item.op == "fill") return item.opacity;
        return -1;
    }
    std::vector<std::string> texts(const ui::ViewPtr& view) {
        ui::HostingView host;
        host.setRootView(view);
        host.setFrameSize({800, 600});
        std::vector<std::string> all;
        host.rootView()->collectTexts(all);
        return all;
    }

    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    testing::TempFolder home;
    AsciiSwitchAction langCompose = AsciiSwitchAction::commitText;
    bool capsLock = false;
    int pageSize = 6;
    FuzzyPinyin fuzzy;
    VoiceASRModel asrModel = VoiceASRModel::qwen;
    ChatCompletions::Provider provider = ChatCompletions::Provider::deepSeek;
    VoiceExcludedApps excluded;
    MeetingHotkey hotkey;
    std::string primary = "zh-Hans", secondary = "en";
    std::vector<std::string> calls;
    std::unique_ptr<KeyboardStage> stage;
};

TEST_F(StageViewsTest, TheBarGrowsWithThePageSizeInsideAFixedHitArea) {
    for (const auto& [stored, height] :
         std::vector<std::pair<int, double>>{{12, 112}, {9, 112}, {6, 76}, {3, 40}, {1, 40}})
        EXPECT_NEAR(CandidateGlowBar::barHeight(stored), height * s, 1e-9) << stored;
    const Rect hit = CandidateGlowBar::hitArea(300, 400);
    EXPECT_NEAR(hit.width(), 45 * s, 1e-9);
    EXPECT_NEAR(hit.height(), 112 * s, 1e-9);
    EXPECT_NEAR(hit.maxX(), 300 - s, 1e-9) << "the bar's right edge 1 s left of the grid";
    EXPECT_NEAR(hit.maxY(), 400 - 12 * s, 1e-9) << "standing 12 s above the board's bottom";
}

TEST_F(StageViewsTest, ADragStepsOnlyPastTheHysteresisBand) {
    const std::vector<std::tuple<double, int, int>> cases{
        {0.64, 0, 0}, {0.66, 0, 1}, {0.36, 1, 1}, {0.34, 1, 0}, {-0.66, 0, -1}, {3.7, 0, 4}, {-0.3, 1, 0},
    };
    for (const auto& [r, from, to] : cases) EXPECT_EQ(CandidateGlowBar::stepFor(r, from), to) << r << " from " << from;

    const double h = 13 * s;
    pageSize = 6;
    CandidateGlowBar::dragChanged(*stage, -0.64 * h);
    EXPECT_EQ(pageSize, 6);
    CandidateGlowBar::dragChanged(*stage, -0.66 * h);
    EXPECT_EQ(pageSize, 7);
    CandidateGlowBar::dragChanged(*stage, -0.36 * h);
    EXPECT_EQ(pageSize, 7) << "back down only below 0.35 steps";
    CandidateGlowBar::dragChanged(*stage, -0.34 * h);
    EXPECT_EQ(pageSize, 6);
    CandidateGlowBar::dragChanged(*stage, -10 * h);
    EXPECT_EQ(pageSize, 9);
    EXPECT_EQ(stage->barDragStep, 10) << "the steps keep counting past the range";
    CandidateGlowBar::dragChanged(*stage, -8 * h);
    EXPECT_EQ(pageSize, 9);
    CandidateGlowBar::dragEnded(*stage);
    EXPECT_EQ(stage->barDragStart, std::nullopt);
    EXPECT_EQ(stage->barDragStep, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"candidates:7", "candidates:6", "candidates:9"}));
}

// In a window: dragging the bar up one step stores page size 7; hovering tells the
// section, leaving too.
TEST_F(StageViewsTest, AWindowDragsAndHoversTheBar) {
    ui::HostingView host;
    host.setRootBuilder([this] { return CandidateGlowBar::bar(*stage, 300, 400); });
    host.setFrameSize({600, 500});
    const Rect hit = CandidateGlowBar::hitArea(300, 400);
    const Point p{hit.midX(), hit.midY()};
    host.handle(ui::Event::mouse(ui::Event::Type::mouseMoved, p));
    host.handle(ui::Event::mouse(ui::Event::Type::leftMouseDown, p));
    host.handle(ui::Event::mouse(ui::Event::Type::leftMouseDragged, {p.x, p.y - 17.29}));
    host.handle(ui::Event::mouse(ui::Event::Type::leftMouseUp, {p.x, p.y - 17.29}));
    host.handle(ui::Event::mouse(ui::Event::Type::mouseMoved, {10, 10}));
    EXPECT_EQ(calls, (std::vector<std::string>{"hover", "candidates:7", "leave"}));
    EXPECT_EQ(pageSize, 7);
    EXPECT_EQ(host.rootView()->findAll("help").size(), 1u);
    EXPECT_EQ(static_cast<const ui::HelpView*>(host.rootView()->findAll("help")[0])->text(),
              "上下拖动或滚动光条调整每页候选数");
}

TEST_F(StageViewsTest, TheRulerMarksTheBarTopWithTheCurrentTickLongerAndDarker) {
    for (int stored : {12, 6, 1}) {
        ui::HostingView host;
        host.setRootView(CandidateGlowBar::tickRuler(stored, 300, 400));
        host.setFrameSize({600, 500});
        RecordingCanvas canvas(Appearance::light);
        host.draw(canvas);
        std::vector<RecordingCanvas::Item> ticks;
        for (const auto& item : canvas.items())
            if (item.op == "fill") ticks.push_back(item);
        ASSERT_EQ(ticks.size(), 7u);
        const int current = std::clamp(stored, 3, 9) - 3;
        for (int i = 0; i < 7; ++i) {
            SCOPED_TRACE(std::to_string(stored) + " tick " + std::to_string(i));
            const auto& t = ticks[static_cast<std::size_t>(i)];
            EXPECT_NEAR(t.bounds.maxX(), 300 - 21 * s + 5 * s, 1e-6) << "ticks end at the ruler's trailing edge";
            EXPECT_NEAR(t.bounds.midY(), 400 - 12 * s - (40 + 12 * i) * s, 1e-6);
            EXPECT_NEAR(t.bounds.width(), (i == current ? 10 : 6) * s, 1e-6);
            EXPECT_NEAR(t.opacity * t.color.a, 0.85 * (i == current ? 0.65 : 0.18), 1e-6);
        }
    }
}

TEST_F(StageViewsTest, KnobClicksStepAndWrapAndFeaturesWithoutAKnobTakeNothing) {
    pageSize = 9;
    show(F::candidates);
    StageKnobView::dragEnded(*stage, {1, 1});
    EXPECT_EQ(pageSize, 3);
    StageKnobView::dragEnded(*stage, {4, 0});
    EXPECT_EQ(pageSize, 3) << "more than 3 pt is a drag, not a click";
    show(F::capsLock);
    StageKnobView::dragEnded(*stage, {});
    StageKnobView::dragEnded(*stage, {});
    EXPECT_EQ(calls, (std::vector<std::string>{"candidates:3", "apply", "apply"}));
    for (F feature : {F::tips, F::fuzzyPinyin, F::meetingRecording}) {
        show(feature);
        StageKnobView::dragEnded(*stage, {});
        StageKnobView::dragChanged(*stage, {0, 21.28}, {10, 10});
        EXPECT_NEAR(knobOpacity(), 0.35, 1e-9) << "faded, with no grip";
    }
    show(F::capsLock);
    EXPECT_NEAR(knobOpacity(), 1, 1e-9);
    EXPECT_EQ(calls.size(), 3u);
    // A drag of more than 3 pt turns it to the option under the pointer.
    show(F::candidates);
    StageKnobView::dragChanged(*stage, {10.64, 0}, {0, -2});
    EXPECT_EQ(pageSize, 3);
    StageKnobView::dragChanged(*stage, {10.64, 0}, {0, -4});
    EXPECT_EQ(pageSize, 6);
}

// On pixels a knob shown the same twice is kept as one image per look, light and
// place within a pixel: wherever it stands it lands as drawing it anew would, and
// later frames that show it unchanged make no image.
TEST_F(StageViewsTest, TheKnobKeptLandsAsDrawnAnewAndIsMadeOncePerLight) {
    pageSize = 6;
    show(F::candidates);
    ASSERT_TRUE(knobModel(*stage));
    const Size size{60, 60};
    for (const double scale : {1.0, 2.0})
        for (const Point center : {Point{30, 30}, Point{30.3, 29.62}, Point{27.77, 31.125}})
            for (const KnobLight light : {KnobLight{}, KnobLight{0.6, -0.8, 0.7}}) {
                SCOPED_TRACE(::testing::Message() << "scale " << scale << " at " << center.x << "," << center.y
                                                  << " attent " << light.attent);
                DrawingCache::shared().clear();
                ui::HostingView host;
                host.setRootView(StageKnobView::knob(*stage, center, light));
                host.setFrameSize(size);
                CairoCanvas kept(size, scale, Appearance::light);
                for (const std::size_t made : {0, 1, 1}) {
                    kept.clear();
                    host.draw(kept);
                    EXPECT_EQ(DrawingCache::shared().count("stageKnob|"), made);
                }
                CairoCanvas anew(size, scale, Appearance::light);
                testing::DrawnAnew direct(anew);
                host.draw(direct);
                EXPECT_LE(testing::largestDifference(kept, anew), 2.0 / 255);
            }
    // A light that moves every frame keeps nothing.
    DrawingCache::shared().clear();
    for (int i = 0; i < 12; ++i) {
        ui::HostingView host;
        host.setRootView(StageKnobView::knob(*stage, {30, 30}, KnobLight{0.6, -0.8, 0.05 * i}));
        host.setFrameSize(size);
        CairoCanvas pixels(size, 2, Appearance::light);
        host.draw(pixels);
    }
    EXPECT_EQ(DrawingCache::shared().count("stageKnob|"), 0u);
}

TEST_F(StageViewsTest, HintsAndTypingCaptionsWordForWord) {
    const std::vector<std::pair<F, std::optional<std::string>>> hints{
        {F::switchLanguage, "点击旋钮切换按键效果"},
        {F::capsLock, "点击旋钮切换按键效果"},
        {F::candidates, "点击旋钮或在光条处滑动\n调整候选词数量"},
        {F::tips, std::nullopt},
        {F::fuzzyPinyin, std::nullopt},
        {F::voiceInput, "点击旋钮切换识别模型。点击淡蓝色按键切换功能快捷键"},
        {F::meetingRecording, "先点击淡蓝色功能键，再点击淡绿色字符键设置快捷键"},
        {F::translateVoice, "所有翻译功能共用快捷键、模型，点击旋钮切换翻译模型"},
    };
    for (const auto& [feature, hint] : hints) EXPECT_EQ(StageCaptions::knobHint(feature), hint);

    using T = std::vector<std::string>;
    langCompose = AsciiSwitchAction::noop;
    EXPECT_EQ(texts(StageCaptions::knobCaptionView(*stage, F::switchLanguage)),
              (T{"在拼音组词时切换中英文", "不介入在途拼音"}));
    EXPECT_EQ(texts(StageCaptions::knobCaptionView(*stage, F::candidates)),
              (T{"每页 ", "6", " 个候选", "单击 ", "Tab", " 展开卷轴"}));
    pageSize = 12;
    EXPECT_EQ(texts(StageCaptions::knobCaptionView(*stage, F::candidates)).at(1), "12") << "the raw stored value";
    EXPECT_EQ(texts(StageCaptions::knobCaptionView(*stage, F::capsLock)), (T{"仅长按 ", "Caps", "切换锁定大小写"}));
    EXPECT_EQ(texts(StageCaptions::knobCaptionView(*stage, F::tips)),
              (T{"输入相关词语时", "候选词左侧会弹出表情/提示", "单击 ", "~", " 选择"}));
    EXPECT_EQ(texts(StageCaptions::knobCaptionView(*stage, F::fuzzyPinyin)),
              (T{"点亮即两音互通，敲哪个都出", "z=zh", "c=ch", "s=sh", "n=l", "l=r", "r=y", "f=h", "g=k", "an=ang",
                 "en=eng", "in=ing"}));
    EXPECT_EQ(StageCaptions::knobCaptionView(*stage, F::voiceInput), nullptr);
}

TEST_F(StageViewsTest, AFuzzyChipTogglesItsPairAndIsLitInBrandBlue) {
    fuzzy.pairs = {FuzzyPinyinPair::zZh};
    auto lit = StageCaptions::fuzzyChip(*stage, FuzzyPinyinPair::zZh);
    auto dark = StageCaptions::fuzzyChip(*stage, FuzzyPinyinPair::inIng);
    auto fillOf = [](const ui::ViewPtr& chip) {
        ui::HostingView host;
        host.setRootView(chip);
        host.setFrameSize({100, 40});
        RecordingCanvas canvas(Appearance::light);
        host.draw(canvas);
        return canvas.items().at(0).color;
    };
    EXPECT_EQ(fillOf(lit), (Rgba{18 / 255.0, 76 / 255.0, 254 / 255.0, 1}));
    EXPECT_NE(fillOf(dark), (Rgba{18 / 255.0, 76 / 255.0, 254 / 255.0, 1}));
    ASSERT_TRUE(lit->findAll("tap").at(0)->performTap());
    ASSERT_TRUE(dark->findAll("tap").at(0)->performTap());
    EXPECT_EQ(fuzzy.pairs, (std::set<FuzzyPinyinPair>{FuzzyPinyinPair::inIng}));
    EXPECT_EQ(calls, (std::vector<std::string>{"fuzzy", "fuzzy"}));
}

TEST_F(StageViewsTest, CornerCaptionsNameTheKeysAndTheLanguagePickersStoreOnlyChanges) {
    using T = std::vector<std::string>;
    EXPECT_EQ(texts(StageCaptions::captionBody(*stage, F::voiceInput)).at(1), "右 Option") << "no voice slot";
    EXPECT_EQ(texts(StageCaptions::captionBody(*stage, F::translateVoice)),
              (T{"录音时单击 ", "右 Command", "识别并翻译为另一语言"}));
    stage->voiceSlot = ModifierKeySlot::leftShift;
    EXPECT_EQ(texts(StageCaptions::captionBody(*stage, F::voiceInput)),
              (T{"单击 ", "左 Shift", " 开始 / 结束", "单击 Esc 取消", "以下应用中停用，按键交给应用自带的语音输入",
                 "添加应用"}));

    ui::HostingView host;
    host.setRootBuilder([this] { return StageCaptions::languagePickers(*stage); });
    host.setFrameSize({400, 300});
    const auto texts0 = texts(StageCaptions::languagePickers(*stage));
    EXPECT_EQ(texts0.at(0), "主语言");
    EXPECT_EQ(calls, T{}) << "showing them stores nothing";
    const auto buttons = host.rootView()->findAll("menuButton");
    ASSERT_EQ(buttons.size(), 2u);
    ASSERT_TRUE(buttons[1]->performTap());
    ASSERT_TRUE(host.menu());
    const auto& items = host.menu()->items();
    ASSERT_EQ(items.size(), 11u);
    EXPECT_EQ(items.front().title, "简体中文");
    EXPECT_EQ(items.back().title, "Русский");
    const auto& presets = TransformLanguage::presets();
    const auto current =
        std::find_if(presets.begin(), presets.end(), [&](const TransformLanguage& l) { return l.code == secondary; });
    ASSERT_NE(current, presets.end());
    items[current - presets.begin()].action();  // the current secondary language: nothing
    items.back().action();
    EXPECT_EQ(secondary, TransformLanguage::presets().back().code);
    EXPECT_EQ(calls, T{"secondary"});
}

TEST_F(StageViewsTest, CaptionsStandWhereTheLayoutPutsThem) {
    const double originX = 300, top = 100;
    const Rect typing = StageCaptions::knobCaptionFrame(originX, top, F::candidates, 20);
    EXPECT_NEAR(typing.maxX(), originX - 16 * s, 1e-9) << "ends 16 s left of the keyboard";
    EXPECT_NEAR(typing.minY() + 20 / 2.0, top + 10 * s, 1e-9) << "the hint row's middle 10 s below top";
    const Rect tips = StageCaptions::knobCaptionFrame(originX, top, F::tips, 20);
    EXPECT_NEAR(tips.minY(), top + 10 * s, 1e-9) << "no hint: the caption starts at top + 10 s";
    EXPECT_NEAR(StageCaptions::knobCaptionFrame(originX, top, F::fuzzyPinyin, 0).height(), 112 * s, 1e-9);

    const double kbW = 15 * 33 * s, boardBottom = 300, boardTop = 120;
    const Point corner = StageCaptions::bottomCaptionOrigin(originX, kbW, boardBottom);
    EXPECT_NEAR(corner.x + 460, originX + kbW - 17 * s, 1e-9);
    EXPECT_NEAR(corner.y, boardBottom + 5 * s, 1e-9);
    const Point hint = StageCaptions::cornerKnobHintCorner(originX, kbW, boardTop, F::candidates);
    const double knobTop = boardTop + 17 * s - 16 * s / 2;
    EXPECT_NEAR(hint.y, knobTop - 18, 1e-9) << "the hint ends 18 pt above the knob";
    EXPECT_EQ(StageCaptions::cornerKnobHint(originX, kbW, boardTop, F::tips), nullptr);
    const auto meeting = StageCaptions::cornerKnobHint(originX, kbW, boardTop, F::meetingRecording);
    EXPECT_EQ(meeting->findAll("symbol").size(), 1u) << "the meeting hint carries a star";
}

}  // namespace
}  // namespace sivo
