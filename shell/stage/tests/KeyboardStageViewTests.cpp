#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/base/MainLoop.h"
#include "platform/graphics/CairoCanvas.h"
#include "platform/graphics/DamageCanvas.h"
#include "platform/graphics/DrawingCache.h"
#include "platform/graphics/RecordingCanvas.h"
#include "platform/ui/ViewKit.h"
#include "shell/stage/CandidateGlowBar.h"
#include "shell/stage/KeyCap.h"
#include "shell/stage/KeyboardStage.h"
#include "shell/stage/KeyboardStageView.h"
#include "shell/stage/StageGeometry.h"
#include "testing/doubles/TempFolder.h"
#include "testing/graphics/CanvasDifference.h"
#include "testing/graphics/DrawnAnew.h"

namespace sivo {
namespace {

constexpr Size kStage{1200, 700};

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
    int pageSize = 6;
    std::vector<std::string> calls;
    VoiceASRModel asr = VoiceASRModel::qwen;
    ChatCompletions::Provider provider = ChatCompletions::Provider::deepSeek;
    std::string primary = "zh-Hans", secondary = "en";

    void show(int page) {
        KeyboardStage::Inputs in;
        in.pages = inputStagePages();
        in.langKey = Binding<std::optional<ModifierKeySlot>>::to(langKey);
        in.capsLock = Binding<bool>::constant(true);
        in.pageSize = Binding<int>::to(pageSize);
        in.applyCandidates = [this] { calls.push_back("candidates:" + std::to_string(pageSize)); };
        in.onCandidateBarHover = [this](bool inside) { calls.push_back(inside ? "hover" : "leave"); };
        in.fuzzy = Binding<FuzzyPinyin>::constant(FuzzyPinyin());
        in.voiceExcludedApps = Binding<VoiceExcludedApps>::constant(VoiceExcludedApps());
        in.asrModel = Binding<VoiceASRModel>::to(asr);
        in.llmProvider = Binding<ChatCompletions::Provider>::to(provider);
        in.meetingHotkey = Binding<MeetingHotkey>::constant(MeetingHotkey());
        in.primaryCode = Binding<std::string>::to(primary);
        in.secondaryCode = Binding<std::string>::to(secondary);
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
    bool hasView(const std::string& identity) {
        std::function<bool(const ui::View&)> within = [&](const ui::View& v) {
            if (v.identity() == identity) return true;
            for (const auto& c : v.children())
                if (within(*c)) return true;
            return false;
        };
        return within(*host.rootView());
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
            if (std::string(other) != c.title) {
                EXPECT_FALSE(drawsText(other)) << c.page << other;
            }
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
    EXPECT_EQ(halves, 5) << "both headings, the typing page's caption, the voice page's caption and hint";
    EXPECT_TRUE(drawsText("TYPING"));
    EXPECT_TRUE(drawsText("VOICE"));
    EXPECT_FALSE(drawsText("TRANSLATE"));
    EXPECT_EQ(host.rootView()->findAll("gradientMask").size(), 2u);
    EXPECT_NEAR(StageGeometry::make(kStage, 3, 0.5, 0.5).wipePosition(), 0.5, 1e-12);
    // The keyboard stands halfway between its two places: laid out where it rests,
    // drawn moved by whole points.
    const ui::View* glass = screen();
    ASSERT_NE(glass, nullptr);
    double drawnX = glass->frame().minX();
    for (const ui::View* v : host.rootView()->findAll("offset")) {
        const auto inside = v->findAll("canvas");
        if (std::find(inside.begin(), inside.end(), glass) != inside.end())
            drawnX += static_cast<const ui::OffsetView*>(v)->drawnOffset().dx;
    }
    EXPECT_NEAR(drawnX, (532 + 454.65) / 2 + 18 * 1.33 + 6 * 1.33 + 3 * 1.33, 0.5);

    // On the last page only its own row.
    frozenT = 2;
    host.rebuild();
    EXPECT_EQ(host.rootView()->findAll("gradientMask").size(), 0u);
    EXPECT_EQ(pixelTexts(), (std::vector<std::string>{"选译", "写译", "音译", "语言"}));
}

// The voice and translate pages' LED strip takes the screen's free width left of
// the tabs, so its logo never runs into them, and shows the stage's choices.
TEST_F(KeyboardStageViewTest, APagesStripFillsTheScreenLeftOfItsTabsAndShowsTheStagesChoices) {
    struct Case {
        int page;
        const char* kind;
        const char* label;
    };
    primary = "ja";
    secondary = "xx";
    for (const Case& c :
         {Case{1, "voiceMeter", "当前识别模型：千问百炼"}, Case{2, "translationTouchBar", "当前翻译模型：DeepSeek"}}) {
        show(c.page);
        loop.advance(1);
        const auto strips = host.rootView()->findAll(c.kind);
        ASSERT_EQ(strips.size(), 1u) << c.kind;
        const Rect strip = strips[0]->frame();
        const ui::View* glass = screen();
        ASSERT_NE(glass, nullptr);
        EXPECT_NEAR(strip.height(), 14 * 1.33, 0.01) << c.kind;
        EXPECT_NEAR(strip.minX(), glass->frame().minX() + 2 * 1.33, 0.01) << c.kind;
        // The first tab's icon on the screen follows after the gap and the tab's own padding.
        const Rect g = glass->frame();
        double firstIcon = g.maxX();
        for (const ui::View* v : host.rootView()->findAll("pixelBitmap"))
            if (v->frame().minY() >= g.minY() && v->frame().maxY() <= g.maxY() && v->frame().minX() >= g.minX())
                firstIcon = std::min(firstIcon, v->frame().minX());
        EXPECT_NEAR(strip.maxX() + 4 * 1.33 + 4 * 1.33, firstIcon, 0.01) << c.kind;
        EXPECT_EQ(strips[0]->dump()["accessibilityLabel"], c.label);
    }
    // An unknown language code greets in English.
    EXPECT_EQ(host.rootView()->findAll("translationTouchBar")[0]->dump()["greetings"],
              nlohmann::json({"こんにちは世界", "Hello, World"}));
    provider = ChatCompletions::Provider::mimo;
    host.rebuild();
    EXPECT_EQ(host.rootView()->findAll("translationTouchBar")[0]->dump()["accessibilityLabel"],
              "当前翻译模型：小米 MiMo");

    // The meter shows the meeting decoration while meeting recording is the page's
    // feature, and keeps its state across the stage's rebuilds: a model change swaps
    // the logo under the rising bars.
    show(1);
    loop.advance(1);
    auto meter = [this] { return host.rootView()->findAll("voiceMeter").at(0)->dump(); };
    stage->selectFeature(1, KeyFeature::meetingRecording);
    loop.advance(1);
    EXPECT_EQ(meter()["accessibilityLabel"], "会议录音");
    stage->selectFeature(1, KeyFeature::voiceInput);
    loop.advance(1);
    EXPECT_EQ(meter()["accessibilityLabel"], "当前识别模型：千问百炼");
    EXPECT_FALSE(meter()["transitionActive"]);
    asr = VoiceASRModel::mimo;
    host.rebuild();
    loop.advance(0.1);
    EXPECT_TRUE(meter()["transitionActive"]);
    EXPECT_EQ(meter()["accessibilityLabel"], "当前识别模型：千问百炼");
    loop.advance(1);
    EXPECT_FALSE(meter()["transitionActive"]);
    EXPECT_EQ(meter()["accessibilityLabel"], "当前识别模型：小米 MiMo");
}

// A strip redraws by itself only on the current page of a shown window; one that
// only wipes past is drawn still.
TEST_F(KeyboardStageViewTest, OnlyTheCurrentPagesStripInAShownWindowKeepsAFrameTimer) {
    int displays = 0;
    host.setDisplayHandler([&] { ++displays; });
    show(1);
    loop.advance(1);
    EXPECT_EQ(loop.pendingTimers(), 0u) << "a hidden window";
    host.setWindowVisible(true);
    EXPECT_EQ(loop.pendingTimers(), 1u);
    displays = 0;
    loop.advance(0.5);
    EXPECT_EQ(displays, 60);
    host.setWindowVisible(false);
    EXPECT_EQ(loop.pendingTimers(), 0u);

    show(0);
    host.setWindowVisible(true);
    loop.advance(1);
    EXPECT_EQ(loop.pendingTimers(), 0u) << "no strip on the typing page";
    for (double t : {0.5, 1.5}) {
        frozenT = t;
        host.rebuild();
        EXPECT_EQ(host.rootView()->findAll("voiceMeter").size(), 1u) << t;
        EXPECT_EQ(loop.pendingTimers(), 0u) << t;
    }
    host.setDisplayHandler(nullptr);
}

// Midway from the voice page to the translation page the meter only wipes past: it
// stands still, frame after frame the same, so nothing of it is drawn again; the
// current page's greeting walks on with the clock.
TEST_F(KeyboardStageViewTest, AStripThatOnlyWipesPastStandsStillWhileTheCurrentPagesFollowsTheClock) {
    show(2);
    host.setWindowVisible(true);
    frozenT = 1.5;
    host.rebuild();
    auto marksOf = [&](const char* kind) {
        auto c = std::make_unique<DamageCanvas>(1, Appearance::light);
        const auto views = host.rootView()->findAll(kind);
        EXPECT_EQ(views.size(), 1u) << kind;
        if (!views.empty()) views[0]->draw(*c);
        return c;
    };
    const auto meter = marksOf("voiceMeter"), bar = marksOf("translationTouchBar");
    for (int frame = 0; frame < 3; ++frame) {
        loop.advance(0.25);
        host.rebuild();
        EXPECT_TRUE(DamageCanvas::changed(*meter, *marksOf("voiceMeter")).empty()) << frame;
        EXPECT_FALSE(DamageCanvas::changed(*bar, *marksOf("translationTouchBar")).empty()) << frame;
    }
    host.setWindowVisible(false);
}

// A turn between the voice and translation pages lays the strip it wipes past (the
// translation strip, greeting in its two languages) down as one kept image: at
// several moments of the turn, with another language between them and at both
// scales, it shows where it stands what drawing every frame anew shows.
TEST_F(KeyboardStageViewTest, AStripWipedPastIsLaidDownAsItWouldBeDrawn) {
    show(1);
    host.setWindowVisible(true);
    for (const double scale : {1.0, 2.0}) {
        cairo_detail::clearDrawingCache();
        for (const double t : {1.2, 1.35, 1.5}) {
            for (const char* language : {"en", "ja"}) {
                SCOPED_TRACE(::testing::Message() << "scale " << scale << " t " << t << " language " << language);
                secondary = language;
                frozenT = t;
                host.rebuild();
                CairoCanvas window(kStage, scale, Appearance::light);
                host.draw(window);
                CairoCanvas exact(kStage, scale, Appearance::light);
                testing::DrawnAnew anew(exact);
                host.draw(anew);
                const auto meters = host.rootView()->findAll("translationTouchBar");
                ASSERT_EQ(meters.size(), 1u);
                const Rect r = meters[0]->frame();
                double diff = 0;
                int count = 0;
                for (int y = int(r.minY() * scale); y < int(std::ceil(r.maxY() * scale)); ++y)
                    for (int x = int(r.minX() * scale); x < int(std::ceil(r.maxX() * scale)); ++x) {
                        const Rgba p = window.pixel(x, y), q = exact.pixel(x, y);
                        const double d = std::max({std::abs(p.r * p.a - q.r * q.a), std::abs(p.g * p.a - q.g * q.a),
                                                   std::abs(p.b * p.a - q.b * q.a), std::abs(p.a - q.a)});
                        diff = std::max(diff, d);
                        count += d > 0.5 / 255;
                    }
                // The glass's kept gloss is screened over it from 8 bits: a level more.
                EXPECT_LE(diff, 3.5 / 255) << count << " pixels differ";
            }
        }
    }
    host.setWindowVisible(false);
}

// A live strip's frame changes one area of the window, not one per dot, and the
// window drawn again only there shows what a whole drawing of the frame would:
// on the translation page at rest and halfway through the wipe onto it.
TEST_F(KeyboardStageViewTest, ALiveStripChangesAsOneAreaAndDrawsAgainThereAsAWhole) {
    show(2);
    host.setWindowVisible(true);
    for (const double t : {2.0, 1.5}) {
        for (const double scale : {1.0, 2.0}) {
            SCOPED_TRACE(::testing::Message() << "t " << t << " scale " << scale);
            frozenT = t;
            host.rebuild();
            // Drawn twice, as a window that stood still: what keeps its drawing
            // from the second time on draws as it will from then on.
            CairoCanvas window(kStage, scale, Appearance::light);
            host.draw(window);
            window.clear();
            host.draw(window);
            auto before = std::make_unique<DamageCanvas>(scale, Appearance::light);
            host.draw(*before);
            for (int frame = 0; frame < 3; ++frame) {
                loop.advance(1 / 60.0);
                host.rebuild();
                auto after = std::make_unique<DamageCanvas>(scale, Appearance::light);
                host.draw(*after);
                const auto areas = DamageCanvas::changed(*before, *after);
                EXPECT_FALSE(areas.empty()) << frame;
                EXPECT_LE(areas.size(), 4u) << frame;
                window.redraw(areas, [&](Canvas& c) { host.draw(c); });
                CairoCanvas whole(kStage, scale, Appearance::light);
                host.draw(whole);
                whole.clear();
                host.draw(whole);
                EXPECT_LE(testing::largestDifference(window, whole), 2 / 255.0) << frame;
                before = std::move(after);
            }
        }
    }
    host.setWindowVisible(false);
}

// A strip that follows the clock changes the same area frame after frame: its strip
// whole with what glows around its logo, wherever its dots or bars have gone, so the
// areas a window draws again do not wander with them.
TEST_F(KeyboardStageViewTest, ALiveStripChangesTheSameWholeAreaWhereverItsDotsGo) {
    struct Case {
        int page;
        const char* kind;
    };
    for (const Case& c : {Case{1, "voiceMeter"}, Case{2, "translationTouchBar"}}) {
        SCOPED_TRACE(c.kind);
        show(c.page);
        host.setWindowVisible(true);
        frozenT = c.page;
        host.rebuild();
        const auto strips = host.rootView()->findAll(c.kind);
        ASSERT_EQ(strips.size(), 1u);
        const Rect strip = strips[0]->frame();
        const Rect device(strip.minX() * 2, strip.minY() * 2, strip.width() * 2, strip.height() * 2);
        auto marks = [&] {
            auto d = std::make_unique<DamageCanvas>(2, Appearance::light);
            host.draw(*d);
            return d;
        };
        auto before = marks();
        std::optional<Rect> first;
        for (int frame = 0; frame < 8; ++frame) {
            loop.advance(0.13);
            host.rebuild();
            auto after = marks();
            const auto areas = DamageCanvas::changed(*before, *after);
            ASSERT_FALSE(areas.empty()) << frame;
            if (!first) first = areas[0];
            for (const Rect& a : areas) {
                EXPECT_EQ(a, *first) << frame;
                EXPECT_TRUE(a.unite(device) == a) << frame << ": the strip whole";
            }
            before = std::move(after);
        }
        host.setWindowVisible(false);
    }
}

// Between the corner pages each page's knob hint over the board and caption under
// it fade as drawings of their own: one kept image over both would span the
// keyboard, and fading it a layer as large.
TEST_F(KeyboardStageViewTest, CornerCaptionsFadeAsDrawingsThatDoNotSpanTheKeyboard) {
    show(1);
    frozenT = 1.5;
    host.rebuild();
    const StageGeometry g = StageGeometry::make(kStage, 3, 1.5, 1);
    for (const char* page : {"caption-1", "caption-2"}) {
        SCOPED_TRACE(page);
        std::function<const ui::View*(const ui::View&)> find = [&](const ui::View& v) -> const ui::View* {
            if (v.identity() == page) return &v;
            for (const auto& c : v.children())
                if (const ui::View* f = find(*c)) return f;
            return nullptr;
        };
        const ui::View* caption = find(*host.rootView());
        ASSERT_NE(caption, nullptr);
        const auto kept = caption->findAll("retainedLayer");
        EXPECT_EQ(kept.size(), 2u) << "the hint and the caption";
        for (const ui::View* layer : kept) {
            DamageCanvas marks(1, Appearance::light);
            layer->draw(marks);
            Rect extent = Rect::null();
            for (const auto& m : marks.marks()) extent = extent.unite(m.area);
            EXPECT_LT(extent.height(), g.boardHeight / 2);
        }
    }
}

// The page spring overshoots: for several frames the next page weighs a few
// thousandths. Cairo lays a layer at or below 255/65535 down as no change at all,
// so a page that faint is not built; a little more shows by a level, and is. A tab
// row the wipe's edge has not reached is masked to nothing and is not built either.
TEST_F(KeyboardStageViewTest, APageTooFaintForEightBitPixelsIsNotBuilt) {
    for (const auto& [faintness, shows] : {std::pair{StageGeometry::unseenWeight, false}, std::pair{0.005, true}}) {
        CairoCanvas bare(Size{8, 8}, 1, Appearance::light), faint(Size{8, 8}, 1, Appearance::light);
        for (CairoCanvas* c : {&bare, &faint}) c->fill(Path::rect(Rect(0, 0, 8, 8)), Color::black());
        LayerStyle layer;
        layer.opacity = faintness;
        faint.beginLayer(layer);
        faint.fill(Path::rect(Rect(0, 0, 8, 8)), Color::white(1));
        faint.endLayer();
        EXPECT_EQ(testing::largestDifference(bare, faint) > 0, shows) << faintness;
    }

    show(1);
    struct Case {
        double t;
        bool nextPage;  // its heading and caption
        std::vector<std::string> tabs;
    };
    const Case cases[] = {
        {1.003, false, {"语音输入", "会议录音"}},
        {1.01, true, {"语音输入", "会议录音"}},
        {1.5, true, {"语音输入", "会议录音", "选译", "写译", "音译", "语言"}},
    };
    for (const auto& c : cases) {
        frozenT = c.t;
        host.rebuild();
        EXPECT_EQ(hasView("header-2"), c.nextPage) << c.t;
        EXPECT_EQ(hasView("caption-2"), c.nextPage) << c.t;
        EXPECT_TRUE(hasView("header-1")) << c.t;
        EXPECT_EQ(pixelTexts(), c.tabs) << c.t;
    }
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

// Each page's options stand where its layout puts them: the bar and its ruler
// left of the typing board, the caption block under the knob hint, the corner
// captions under the board, both knobs at the strip's ends.
TEST_F(KeyboardStageViewTest, KnobsBarAndCaptionsStandOnTheirPages) {
    using F = KeyFeature;
    struct Case {
        int page;
        F feature;
        bool bar;
        std::vector<std::string> texts;  // shown, in this order among the stage's texts
    };
    const Case cases[] = {
        {0, F::candidates, true, {"点击旋钮或在光条处滑动", "调整候选词数量", "每页 ", "6", " 个候选", "单击 ", "Tab"}},
        {0, F::fuzzyPinyin, false, {"点亮即两音互通，敲哪个都出", "z=zh", "in=ing"}},
        {1,
         F::voiceInput,
         false,
         {"单击 ", "右 Option", " 开始 / 结束", "添加应用", "点击旋钮切换识别模型。点击淡蓝色按键切换功能快捷键"}},
        {2, F::translateLanguage, false, {"主语言", "简体中文", "第二语言", "English"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        show(c.page);
        stage->selectFeature(c.page, c.feature);
        loop.advance(1);
        std::vector<std::string> texts;
        host.rootView()->collectTexts(texts);
        auto at = texts.begin();
        for (const auto& t : c.texts) {
            at = std::find(at, texts.end(), t);
            EXPECT_NE(at, texts.end()) << t;
        }
        EXPECT_EQ(hasView("candidateBar"), c.bar);

        // Both knobs sit at the strip's ends, 17 s below the board's top.
        const StageGeometry g = StageGeometry::make(kStage, 3, c.page, c.page > 0 ? 1 : 0);
        std::vector<double> knobs;
        for (const ui::View* v : host.rootView()->findAll("drag"))
            if (std::abs(v->frame().width() - 16 * 1.33) < 1e-9) {
                EXPECT_NEAR(v->frame().midY(), g.boardTop + 17 * 1.33, 1e-9);
                knobs.push_back(v->frame().midX());
            }
        ASSERT_EQ(knobs.size(), 2u);
        EXPECT_NEAR(knobs[0], g.keyboardLeft + 2 * 1.33 + 8 * 1.33, 1e-9);
        EXPECT_NEAR(knobs[1], g.keyboardLeft + 658.35 - 2 * 1.33 - 8 * 1.33, 1e-9);
    }
}

// The bar in the stage: hovered, dragged up a step, clicked on the knob; the page
// going away while it is hovered tells the section the pointer left.
TEST_F(KeyboardStageViewTest, TheStagesBarAndKnobSetThePageSize) {
    show(0);
    stage->selectFeature(0, KeyFeature::candidates);
    loop.advance(1);
    const StageGeometry g = StageGeometry::make(kStage, 3, 0, 0);
    const Rect hit = CandidateGlowBar::hitArea(g.keyboardLeft, g.boardTop + g.boardHeight);
    const Point p{hit.midX(), hit.midY()};
    host.handle(ui::Event::mouse(ui::Event::Type::mouseMoved, p));
    host.handle(ui::Event::mouse(ui::Event::Type::leftMouseDown, p));
    host.handle(ui::Event::mouse(ui::Event::Type::leftMouseDragged, {p.x, p.y - 13 * 1.33}));
    host.handle(ui::Event::mouse(ui::Event::Type::leftMouseUp, {p.x, p.y - 13 * 1.33}));
    EXPECT_EQ(pageSize, 7);
    const Point knob{g.keyboardLeft + 10 * 1.33, g.boardTop + 17 * 1.33};
    host.handle(ui::Event::mouse(ui::Event::Type::leftMouseDown, knob));
    host.handle(ui::Event::mouse(ui::Event::Type::leftMouseUp, knob));
    EXPECT_EQ(pageSize, 8) << "a click steps the knob";
    std::vector<std::string> texts;
    host.rootView()->collectTexts(texts);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "8"), texts.end()) << "the caption follows";

    // The pointer still rests on the bar (presses do not move it) when the tab changes.
    stage->selectFeature(0, KeyFeature::tips);
    EXPECT_FALSE(hasView("candidateBar"));
    EXPECT_FALSE(stage->barHovering);
    EXPECT_EQ(calls, (std::vector<std::string>{"hover", "candidates:7", "candidates:8", "leave"}));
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

// A glide from the typing page to a corner page moves the keyboard's kept drawings:
// however far between pixels it stands, no cap or board is drawn again (a drawn
// one would be kept anew for its place within a pixel), and the keys still take
// clicks where they show.
TEST_F(KeyboardStageViewTest, AGlideMovesTheKeyboardsKeptDrawingsWithoutDrawingItsCapsAgain) {
    frozenT = 0;
    show(0);
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(::testing::Message() << "scale " << scale);
        DrawingCache::shared().clear();
        CairoCanvas canvas(kStage, scale, Appearance::light);
        auto frameAt = [&](double t) {
            frozenT = t;
            host.rebuild();
            host.draw(canvas);
        };
        // At rest, twice: the board keeps its face once it is drawn twice in one place.
        frameAt(0);
        frameAt(0);
        const std::size_t caps = DrawingCache::shared().count("keycap|");
        const std::size_t boards = DrawingCache::shared().count("boardbody|");
        ASSERT_GT(caps, 0u);
        for (const double t : {0.037, 0.081, 0.126, 0.173, 0.219, 0.262, 0.311, 0.358, 0.403, 0.449}) {
            frameAt(t);
            EXPECT_EQ(DrawingCache::shared().count("keycap|"), caps) << "t " << t;
            EXPECT_EQ(DrawingCache::shared().count("boardbody|"), boards) << "t " << t;
        }
    }
    // Partway, a key takes clicks where the glide has carried the keyboard.
    const StageGeometry g = StageGeometry::make(kStage, 3, 0.311, 0.311);
    const auto& keys = KeyCap::keys();
    const auto cap = std::find_if(keys.begin(), keys.end(),
                                  [&](const KeyCap& k) { return k.isInteractive(stage->activeFeature(0)); });
    ASSERT_NE(cap, keys.end());
    frozenT = 0.311;
    host.rebuild();
    const Rect at = cap->rect(g.keyGridOrigin);
    const ui::View* hit = host.rootView()->hitTest({at.midX(), at.midY()});
    ASSERT_NE(hit, nullptr);
    EXPECT_TRUE(hit->isTappable());
}

}  // namespace
}  // namespace sivo
