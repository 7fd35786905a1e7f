#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/base/MainLoop.h"
#include "platform/graphics/RecordingCanvas.h"
#include "platform/ui/ViewKit.h"
#include "shell/stage/KeyboardStage.h"
#include "shell/stage/KeyboardStageView.h"
#include "shell/stage/StageGeometry.h"
#include "testing/doubles/TempFolder.h"

namespace sivo {
namespace {

constexpr Size kStage{1200, 700};

std::vector<StagePage> threePages() {
    using F = KeyFeature;
    return {{StageVariant::typing,
             StageTouchBarDecoration::none,
             {F::switchLanguage, F::capsLock, F::candidates, F::tips, F::fuzzyPinyin},
             "键入",
             "Typing"},
            {StageVariant::corner,
             StageTouchBarDecoration::voiceMeter,
             {F::voiceInput, F::meetingRecording},
             "语音",
             "Voice"},
            {StageVariant::corner,
             StageTouchBarDecoration::translation,
             {F::translateSelect, F::translateCompose, F::translateVoice, F::translateLanguage},
             "翻译",
             "Translate"}};
}

class KeyboardStageViewTest : public ::testing::Test {
protected:
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    testing::TempFolder home;
    std::optional<ModifierKeySlot> langKey;
    std::vector<int> asked;
    std::unique_ptr<KeyboardStage> stage;
    ui::HostingView host;
    std::optional<double> frozenT;

    void show(int page) {
        KeyboardStage::Inputs in;
        in.pages = threePages();
        in.langKey = Binding<std::optional<ModifierKeySlot>>::to(langKey);
        in.capsLock = Binding<bool>::constant(true);
        in.pageSize = Binding<int>::constant(6);
        in.page = page;
        in.selectPage = [this](int i) { asked.push_back(i); };
        stage = std::make_unique<KeyboardStage>(in, PreferencesStore(home.path() / "preferences.json"));
        stage->appear();
        stage->setOnChange([this](KeyboardStage::Channel) { host.rebuild(); });
        host.setRootBuilder([this] {
            const KeyboardStageView view{*stage, 0};
            return frozenT ? view.layers(kStage, *frozenT, std::min(*frozenT, 1.0)) : view.body();
        });
        host.setFrameSize(kStage);
    }
    std::vector<RecordingCanvas::Item> drawn() {
        RecordingCanvas canvas(Appearance::light);
        host.draw(canvas);
        return canvas.items();
    }
    bool drawsText(const std::string& text) {
        for (const auto& item : drawn())
            if (item.op == "text" && item.text == text) return true;
        return false;
    }
    std::vector<std::string> pixelTexts() {
        std::vector<std::string> out;
        for (const ui::View* v : host.rootView()->findAll("pixelText")) out.push_back(v->dump().value("text", ""));
        return out;
    }
    const ui::View* screen() {
        // The gloss covers the screen's glass (the widest canvas of its height: the
        // wipe's brush is as high and narrower).
        const ui::View* glass = nullptr;
        for (const ui::View* v : host.rootView()->findAll("canvas"))
            if (std::abs(v->frame().height() - 14 * 1.33) < 0.01 &&
                (!glass || v->frame().width() > glass->frame().width()))
                glass = v;
        return glass;
    }
};

TEST_F(KeyboardStageViewTest, AtRestOnAPageOnlyItsHeadingAndTabsAreBuiltWhereTheKeyboardStands) {
    struct Case {
        int page;
        double left, top;
        const char* title;
        std::vector<std::string> tabs;
    };
    const Case cases[] = {
        {0, 532, 213.675, "TYPING", {"切换中英文", "切换大小写", "候选词", "选择Tips", "模糊音"}},
        {1, 454.65, 167.675, "VOICE", {"语音输入", "会议录音"}},
        {2, 454.65, 167.675, "TRANSLATE", {"选译", "写译", "音译", "语言"}},
    };
    for (const auto& c : cases) {
        show(c.page);
        loop.advance(1);
        EXPECT_TRUE(drawsText(c.title)) << c.page;
        for (const char* other : {"TYPING", "VOICE", "TRANSLATE"})
            if (std::string(other) != c.title) EXPECT_FALSE(drawsText(other)) << c.page << other;
        EXPECT_EQ(pixelTexts(), c.tabs) << c.page;
        // The screen sits between the knobs' places in the strip above the keys.
        const ui::View* glass = screen();
        ASSERT_NE(glass, nullptr);
        const double knob = 2 * 1.33 + 16 * 1.33, gap = 6 * 1.33, inset = 3 * 1.33;
        EXPECT_NEAR(glass->frame().minX(), c.left + knob + gap + inset, 0.01) << c.page;
        EXPECT_NEAR(glass->frame().minY(), c.top + 7 * 1.33 + inset, 0.01) << c.page;
        EXPECT_NEAR(glass->frame().maxX(), c.left + 658.35 - knob - gap - inset, 0.01) << c.page;
    }
}

TEST_F(KeyboardStageViewTest, HalfwayBetweenPagesBothHeadingsShowAtHalfAndTheScreenWipesInTheMiddle) {
    show(0);
    frozenT = 0.5;
    host.rebuild();
    const auto headers = host.rootView()->findAll("opacity");
    int halves = 0;
    for (const ui::View* v : headers)
        if (std::abs(static_cast<const ui::OpacityView*>(v)->currentOpacity() - 0.5) < 1e-9) ++halves;
    EXPECT_EQ(halves, 2);
    EXPECT_TRUE(drawsText("TYPING"));
    EXPECT_TRUE(drawsText("VOICE"));
    EXPECT_FALSE(drawsText("TRANSLATE"));
    EXPECT_EQ(host.rootView()->findAll("gradientMask").size(), 2u);
    EXPECT_NEAR(StageGeometry::make(kStage, 3, 0.5, 0.5).wipePosition(), 0.5, 1e-12);
    // The keyboard stands halfway between its two places.
    const ui::View* glass = screen();
    ASSERT_NE(glass, nullptr);
    EXPECT_NEAR(glass->frame().minX(), (532 + 454.65) / 2 + 18 * 1.33 + 6 * 1.33 + 3 * 1.33, 0.01);

    // On the last page only its own row.
    frozenT = 2;
    host.rebuild();
    EXPECT_EQ(host.rootView()->findAll("gradientMask").size(), 0u);
    EXPECT_EQ(pixelTexts(), (std::vector<std::string>{"选译", "写译", "音译", "语言"}));
}

TEST_F(KeyboardStageViewTest, TheUnboundLanguageTabIsMarkedAndTabsAndDotsAnswerClicks) {
    show(0);
    EXPECT_TRUE(drawsText("✕"));
    langKey = ModifierKeySlot::leftShift;
    host.rebuild();
    EXPECT_FALSE(drawsText("✕"));

    // The third tab becomes the page's feature.
    const ui::View* third = nullptr;
    for (const ui::View* v : host.rootView()->findAll("tap")) {
        if (v->treePath().find("tab-候选词") != std::string::npos || v->identity() == "tab-候选词") third = v;
    }
    ASSERT_NE(third, nullptr);
    EXPECT_TRUE(host.click({third->frame().midX(), third->frame().midY()}));
    EXPECT_EQ(stage->activeFeature(0), KeyFeature::candidates);

    // A click on the second pager dot asks for page 1 (the click above rebuilt the tree).
    std::vector<const ui::View*> dots;
    for (const ui::View* v : host.rootView()->findAll("tap"))
        if (std::abs(v->frame().width() - 5 * 1.33) < 0.01) dots.push_back(v);
    ASSERT_EQ(dots.size(), 3u);
    EXPECT_TRUE(host.click({dots[1]->frame().midX(), dots[1]->frame().midY()}));
    EXPECT_EQ(asked, std::vector<int>{1});
}

TEST_F(KeyboardStageViewTest, ThePointerLightsTheStage) {
    show(0);
    host.handle(ui::Event::mouse(ui::Event::Type::mouseMoved, {600, 300}));
    EXPECT_EQ(stage->pointer, (Point{600, 300}));
    EXPECT_EQ(stage->lightPresence, 1);
    host.handle(ui::Event::mouse(ui::Event::Type::mouseExited, {0, 0}));
    EXPECT_EQ(stage->lightPresence, 0);
    EXPECT_EQ(stage->pointer, (Point{600, 300}));
}

}  // namespace
}  // namespace sivo
