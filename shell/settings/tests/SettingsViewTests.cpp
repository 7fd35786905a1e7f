#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/graphics/CairoCanvas.h"
#include "platform/graphics/DamageCanvas.h"
#include "platform/graphics/DrawingCache.h"
#include "platform/graphics/RecordingCanvas.h"
#include "platform/ui/ViewKit.h"
#include "shell/chrome/SivoLogoMark.h"
#include "shell/settings/HeroChrome.h"
#include "shell/settings/SectionPage.h"
#include "shell/settings/SettingsView.h"
#include "support/SettingsTestHome.h"
#include "testing/graphics/CanvasDifference.h"

namespace sivo {
namespace {

using Section = SettingsSection;

class SettingsViewTest : public ::testing::Test {
protected:
    testing::SettingsTestHome home;
    int historyLoads = 0, meetingLoads = 0;
    std::unique_ptr<SettingsView> view;
    ui::HostingView host;

    void show(double height = 500, SettingsTheme theme = SettingsTheme()) {
        SettingsActions actions;
        actions.loadVoiceHistory = [this] { return ++historyLoads, std::vector<VoiceHistoryEntry>{}; };
        actions.loadMeetings = [this] { return ++meetingLoads, std::vector<MeetingRecord>{}; };
        view = std::make_unique<SettingsView>(actions, theme);
        view->setInvalidation([this] { host.rebuild(); });
        host.setRootBuilder([this] { return view->body(); });
        host.setFrameSize({620, height});
    }
    std::vector<const ui::View*> all(const char* kind) { return host.rootView()->findAll(kind); }
    // The views of a kind outside the section screens (the hero's own), in tree order.
    std::vector<const ui::View*> hero(const char* kind) {
        std::vector<const ui::View*> out;
        for (const ui::View* v : all(kind)) {
            const auto& path = v->treePath();
            const auto at = path.rfind("#section-");
            if (at == std::string::npos || path.find('/', at) == std::string::npos) out.push_back(v);
        }
        return out;
    }
    Point markCenter() { return static_cast<const ui::PositionView*>(hero("position")[1])->currentPosition(); }
    Point clusterCenter() { return static_cast<const ui::PositionView*>(hero("position")[2])->currentPosition(); }
    double glowY() { return static_cast<const ui::PositionView*>(hero("position")[0])->currentPosition().y; }
    double clusterScale() { return static_cast<const ui::ScaleView*>(hero("scale")[0])->currentScale(); }
    double opacityAt(std::size_t i) {
        return static_cast<const ui::OpacityView*>(hero("opacity")[i])->currentOpacity();
    }
    // The offsets of the section screens in the layer, by identity.
    std::map<std::string, double> slides() {
        std::map<std::string, double> out;
        for (const ui::View* v : all("offset")) {
            const auto& path = v->treePath();
            const auto at = path.rfind("#section-");
            if (at != std::string::npos && path.find('/', at) == std::string::npos)
                out[path.substr(at + 9)] = static_cast<const ui::OffsetView*>(v)->currentOffset().dx;
        }
        return out;
    }
    // The window shown and drawn once at `scale` (telling the view its pixels), its
    // warm-ups run out.
    void showWarm(Size size, double scale) {
        show(size.height);
        CairoCanvas first(size, scale, Appearance::light);
        host.draw(first);
        home.loop.advance(30);
    }
    // How far a frame drawn from kept drawings is from the same frame drawn with none.
    double differenceFromMade(const CairoCanvas& laid, Size size, double scale) {
        cairo_detail::clearDrawingCache();
        CairoCanvas made(size, scale, Appearance::light);
        host.draw(made);
        return testing::largestDifference(laid, made);
    }
    nlohmann::json displayList() {
        RecordingCanvas canvas(Appearance::light);
        host.draw(canvas);
        return canvas.displayList();
    }
};

TEST_F(SettingsViewTest, TheHeroScreenAndTheSectionScreenPlaceMarkClusterAndGlow) {
    show(500);
    EXPECT_EQ(markCenter(), (Point{310, 250 - 30}));
    EXPECT_EQ(clusterCenter(), (Point{310, 250 + 160}));
    EXPECT_DOUBLE_EQ(glowY(), 500 + 260);
    EXPECT_DOUBLE_EQ(opacityAt(0), 0);  // the section layer
    EXPECT_EQ(all("position")[1]->children()[0]->frame().size, (Size{112, 112}));

    view->select(Section::input);
    home.loop.advance(0.1);  // the shared spring is on its way
    EXPECT_LT(markCenter().y, 220);
    EXPECT_GT(markCenter().y, -40);
    home.loop.advance(2);
    EXPECT_EQ(markCenter(), (Point{310, -40}));
    EXPECT_DOUBLE_EQ(opacityAt(1), 0);  // the mark faded out
    EXPECT_EQ(clusterCenter(), (Point{310, 26}));
    EXPECT_NEAR(clusterScale(), 0.58, 1e-9);
    EXPECT_DOUBLE_EQ(glowY(), -352);
    EXPECT_DOUBLE_EQ(opacityAt(0), 1);

    // The same section again: back to the hero screen, nothing reloaded.
    const int loads = historyLoads + meetingLoads;
    view->select(Section::input);
    home.loop.advance(2);
    EXPECT_FALSE(view->showingSection);
    EXPECT_EQ(view->activeSection, Section::input);
    EXPECT_EQ(markCenter(), (Point{310, 220}));
    EXPECT_EQ(historyLoads + meetingLoads, loads);
}

TEST_F(SettingsViewTest, SectionsSlideByTheirRankAndReloadTheirListsWhenOpened) {
    show(440);
    struct Step {
        Section open;
        bool forward;
    };
    // Ranks: input 0, meeting 1, learn 2, history 3, account 4.
    const Step steps[] = {{Section::account, true}, {Section::learn, false},   {Section::history, true},
                          {Section::account, true}, {Section::history, false}, {Section::meeting, false}};
    for (const auto& s : steps) {
        view->select(s.open);
        EXPECT_EQ(view->navForward, s.forward) << rawValue(s.open);
        home.loop.advance(2);
    }
    EXPECT_EQ(historyLoads, 2);
    EXPECT_EQ(meetingLoads, 1);

    // Input to account slides forward: account comes in from the trailing edge while
    // input leaves by the leading one.
    show(440);
    view->select(Section::account);
    home.loop.advance(0.05);
    auto mid = slides();
    ASSERT_EQ(mid.size(), 2u);
    EXPECT_GT(mid["account"], 0);
    EXPECT_LT(mid["input"], 0);
    home.loop.advance(2);
    mid = slides();
    ASSERT_EQ(mid.size(), 1u);  // the old one is gone once it slid out
    EXPECT_DOUBLE_EQ(mid["account"], 0);
    view->select(Section::learn);  // backward: from the leading edge
    home.loop.advance(0.05);
    mid = slides();
    EXPECT_LT(mid["learn"], 0);
    EXPECT_GT(mid["account"], 0);

    // At the minimum height the section screen is 388 high, below the 52-point bar.
    home.loop.advance(2);
    const ui::View* learn = nullptr;
    for (const ui::View* v : all("offset"))
        if (v->treePath().find("#section-learn") != std::string::npos) learn = v;
    ASSERT_TRUE(learn);
    EXPECT_EQ(learn->frame(), Rect(0, 52, 620, 388));
}

TEST_F(SettingsViewTest, TheBackgroundHasItsGlowAndGrainAndTheClusterMarksTheOpenSection) {
    show(500);
    auto items = displayList();
    auto find = [&](const std::string& op) {
        for (const auto& item : items)
            if (item["op"] == op) return item;
        return nlohmann::json();
    };
    const auto glow = find("image");
    ASSERT_FALSE(glow.is_null());
    EXPECT_DOUBLE_EQ(glow["bounds"]["y"].get<double>() + glow["bounds"]["height"].get<double>() / 2, 760);
    const auto grain = find("tiledImage");
    ASSERT_FALSE(grain.is_null());
    EXPECT_EQ(grain["blend"], "overlay");
    EXPECT_DOUBLE_EQ(grain["opacity"].get<double>(), 0.07);
    EXPECT_EQ(grain["bounds"]["width"], 620);

    // A nav button's blue fill shows only for the open section.
    const Rgba blue = SivoLogoMark::brandBlue().resolve(Appearance::light);
    auto blueFills = [&] {
        int n = 0;
        for (const auto& item : displayList())
            if (item["op"] == "fill" && item.contains("color") &&
                std::abs(item["color"][0].get<double>() - blue.r) < 0.01 &&
                std::abs(item["color"][2].get<double>() - blue.b) < 0.01 && item["color"][3].get<double>() > 0.3)
                ++n;
        return n;
    };
    EXPECT_EQ(blueFills(), 3);  // the mark's three bars; no button
    view->select(Section::meeting);
    home.loop.advance(2);
    EXPECT_EQ(blueFills(), 1);       // the mark has faded out
    view->select(Section::history);  // no cluster button for history
    home.loop.advance(2);
    EXPECT_EQ(blueFills(), 0);

    SettingsTheme plain;
    plain.grainOpacity = 0;
    show(500, plain);
    items = displayList();
    EXPECT_TRUE(find("tiledImage").is_null());
}

// The hero's motion is drawn as at rest once the shared spring is closer to rest than
// can be seen: the top bar (the cluster, the glow's edge) stops changing while the
// spring still runs, instead of being drawn again in every frame of its tail.
TEST_F(SettingsViewTest, TheSpringsInvisibleTailLeavesTheTopBarAsAtRest) {
    show(500);
    for (const bool opening : {true, false}) {
        SCOPED_TRACE(opening ? "opening" : "closing");
        view->select(Section::history);
        const Rect topBar(0, 0, 620, SettingsTheme().topBarHeight);
        auto marks = [this] {
            auto m = std::make_unique<DamageCanvas>(1, Appearance::light);
            host.draw(*m);
            return m;
        };
        auto last = marks();
        double lastChange = 0, t = 0;
        bool stillAfterwards = false;
        for (; t < 3 && host.isAnimating(); t += 1.0 / 60) {
            home.loop.advance(1.0 / 60);
            auto now = marks();
            const auto areas = DamageCanvas::changed(*last, *now);
            if (std::any_of(areas.begin(), areas.end(), [&](const Rect& a) { return a.intersects(topBar); }))
                lastChange = t, stillAfterwards = false;
            else if (host.isAnimating())
                stillAfterwards = true;
            last = std::move(now);
        }
        EXPECT_TRUE(stillAfterwards) << "the top bar changed until the spring settled";
        EXPECT_LT(lastChange, t - 0.2) << "the spring settled at " << t;
        // At rest exactly where the settled spring puts it.
        EXPECT_EQ(clusterCenter(), (Point{310, opening ? 26.0 : 250 + 160.0}));
    }
}

// The background is laid down from its kept image once its glow stands still: the
// image draws what drawing it whole draws, in both appearances and at both scales,
// and a glow that moved is drawn anew.
TEST(SettingsBackground, KeptWhileStillItDrawsAsDrawnWhole) {
    const SettingsTheme theme;
    const Size size{620, 480};
    for (Appearance look : {Appearance::light, Appearance::dark})
        for (double scale : {1.0, 2.0}) {
            SCOPED_TRACE(std::to_string(int(scale)) + "x" + (look == Appearance::dark ? " dark" : " light"));
            cairo_detail::clearDrawingCache();
            ui::HostingView host;
            host.setFrameSize(size);
            double glowY = 400;
            host.setRootBuilder([&] { return settingsBackground(size.height, ui::Animated::fixed(glowY), theme); });
            auto drawn = [&] {
                host.rebuild();
                auto c = std::make_unique<CairoCanvas>(size, scale, look);
                host.draw(*c);
                return c;
            };
            glowY = 100;
            drawn();
            glowY = 400;
            const auto whole = drawn();  // the glow has just moved: drawn whole
            const auto kept = drawn();
            EXPECT_GT(cairo_detail::drawingCacheUse().entries, 0u) << "the still background was not kept";
            EXPECT_LE(testing::largestDifference(*whole, *kept), 1.0 / 255);
            glowY = 300;
            const auto moved = drawn();
            EXPECT_GT(testing::largestDifference(*whole, *moved), 4.0 / 255) << "a moved glow showed the old image";
            // Under a moving glow the gradient is laid down as it was kept, not painted again.
            glowY = 200;
            drawn();
            EXPECT_EQ(DrawingCache::shared().count("settingsGradient|"), 1u);
        }
}

// Opening a section draws its screen as it rests into the kept drawings in short
// slices while it comes in (one image, made once whole), so that closing it lays
// the image down instead of making it; laid down, it shows what the closing frame
// would have made itself.
TEST_F(SettingsViewTest, AnOpenedSectionsScreenIsKeptAheadForItsClosing) {
    const Size size{620, 500};
    for (double scale : {1.0, 2.0}) {
        showWarm(size, scale);
        for (Section section : {Section::learn, Section::history, Section::account}) {
            SCOPED_TRACE(std::to_string(int(scale)) + "x " + std::string(rawValue(section)));
            // Without what was drawn ahead for its opening.
            cairo_detail::clearDrawingCache();
            const std::size_t before = cairo_detail::drawingCacheUse().entries;
            view->select(section);
            home.loop.advance(3);
            EXPECT_EQ(cairo_detail::drawingCacheUse().entries, before + 1);
            // The closing's first frame, drawn whole from the image, then made anew.
            view->select(section);
            CairoCanvas laid(size, scale, Appearance::light);
            host.draw(laid);
            EXPECT_LE(differenceFromMade(laid, size, scale), 2.0 / 255);
            home.loop.advance(3);
        }
    }
    cairo_detail::clearDrawingCache();
}

// Once the stage and the input screen are warm, learn, history and account are drawn
// ahead too: an opening's first frame lays down a kept drawing instead of drawing the
// incoming screen anew, and shows what drawing it would.
TEST_F(SettingsViewTest, SectionsAreDrawnAheadForTheirOpening) {
    const Size size{620, 500};
    for (double scale : {1.0, 2.0})
        for (Section section : {Section::learn, Section::history, Section::account}) {
            SCOPED_TRACE(std::to_string(int(scale)) + "x " + std::string(rawValue(section)));
            cairo_detail::clearDrawingCache();
            showWarm(size, scale);
            const std::size_t before = cairo_detail::drawingCacheUse().entries;
            view->select(section);
            home.loop.advance(1.0 / 60);
            CairoCanvas laid(size, scale, Appearance::light);
            host.draw(laid);
            EXPECT_EQ(cairo_detail::drawingCacheUse().entries, before);
            EXPECT_LE(differenceFromMade(laid, size, scale), 2.0 / 255);
        }
    cairo_detail::clearDrawingCache();
}

// Going from one section to the next, both screens stay laid out where they rest
// and are drawn moved by whole points: after the slide's first frames both are laid
// down from one kept drawing each, which shows what drawing them in place would.
TEST_F(SettingsViewTest, SectionsSlideAsTheirKeptDrawings) {
    const Size size{620, 500};
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(std::to_string(int(scale)) + "x");
        cairo_detail::clearDrawingCache();
        showWarm(size, scale);
        view->select(Section::learn);
        home.loop.advance(3);
        view->select(Section::history);
        std::size_t entries = 0;
        for (int frame = 0; frame < 12; ++frame) {
            home.loop.advance(1.0 / 60);
            CairoCanvas laid(size, scale, Appearance::light);
            host.draw(laid);
            if (frame == 3) entries = cairo_detail::drawingCacheUse().entries;
            if (frame > 3) {
                EXPECT_EQ(cairo_detail::drawingCacheUse().entries, entries) << "frame " << frame;
            }
            if (frame < 11) continue;
            // Still on its way: the same frame drawn with nothing kept.
            EXPECT_GT(slides().at("history"), 1.0);
            EXPECT_LE(differenceFromMade(laid, size, scale), 2.0 / 255);
        }
    }
    cairo_detail::clearDrawingCache();
}

TEST_F(SettingsViewTest, TheCornerButtonsOpenHistoryAndAccountAndShowTheirHelp) {
    show(500);
    const auto helps = all("help");
    ASSERT_EQ(helps.size(), 2u);
    const Rect clock = helps[0]->frame();
    EXPECT_EQ(clock.size, (Size{30, 30}));
    EXPECT_DOUBLE_EQ(helps[1]->frame().maxX(), 620 - 10);
    const Point at{clock.midX(), clock.midY()};
    host.handle(ui::Event::mouse(ui::Event::Type::mouseMoved, at));
    home.loop.advance(1);
    ASSERT_TRUE(host.tooltip());
    EXPECT_EQ(host.tooltip()->text, "历史记录");
    host.handle(ui::Event::mouse(ui::Event::Type::leftMouseDown, at));
    host.handle(ui::Event::mouse(ui::Event::Type::leftMouseUp, at));
    EXPECT_TRUE(view->showingSection);
    EXPECT_EQ(view->activeSection, Section::history);
    EXPECT_EQ(historyLoads, 1);
    // An empty stretch of the canvas moves the window.
    EXPECT_EQ(host.handle(ui::Event::mouse(ui::Event::Type::leftMouseDown, {300, 20})),
              ui::EventDisposition::windowDrag);
}

TEST_F(SettingsViewTest, LiveReadsEveryStoredValueWithItsFallbacks) {
    PreferencesStore store;
    struct Case {
        const char* key;
        const char* value;
    };
    for (const Case& c : std::initializer_list<Case>{{"sivo.voice.asrModel", "whisper"},
                                                     {"sivo.voice.excludedApps", "com.a, com.A,,com.b"},
                                                     {"sivo.voice.llmProvider", "mimo"},
                                                     {"sivo.language.primary", "xx"},
                                                     {"sivo.language.secondary", "ja"},
                                                     {"sivo.keys.languageSwitch", "none"},
                                                     {"sivo.keyboard.candidatePageSize", "12"},
                                                     {"sivo.keyboard.fuzzyPinyin", "z-zh,bogus"}})
        ASSERT_TRUE(store.set(c.key, c.value).ok());
    home.write("lexicon.txt", "词一\tci yi\t注\n");
    auto live = SettingsView::live();
    EXPECT_EQ(live->asrModel, VoiceASRModel::qwen);
    EXPECT_EQ(live->voiceExcludedApps.bundleIDs(), (std::vector<std::string>{"com.a", "com.b"}));
    EXPECT_EQ(live->llmProvider, ChatCompletions::Provider::mimo);
    EXPECT_EQ(live->primaryCode, "zh-Hans");
    EXPECT_EQ(live->secondaryCode, "ja");
    EXPECT_FALSE(live->kbLangKey);
    EXPECT_EQ(live->kbLangCompose, AsciiSwitchAction::commitCode);
    EXPECT_EQ(live->kbPageSize, 9);
    EXPECT_EQ(live->kbFuzzy.pairs, std::set<FuzzyPinyinPair>{FuzzyPinyinPair::zZh});
    EXPECT_EQ(live->meetingHotkey, MeetingHotkey::fallback());
    ASSERT_EQ(live->lexiconRows.size(), 1u);
    EXPECT_EQ(live->lexiconRows[0].term, "词一");
    EXPECT_TRUE(std::filesystem::exists(home.file("habits.txt")));  // templates made
    EXPECT_FALSE(live->showingSection);
    EXPECT_EQ(live->activeSection, Section::input);

    // A failed save shows its message and puts the stored value back.
    live->asrModel = VoiceASRModel::mimo;
    live->report(Error{"prefs", 1, "磁盘已满"});
    EXPECT_EQ(live->statusMessage(), "保存失败：磁盘已满");
    EXPECT_EQ(live->asrModel, VoiceASRModel::qwen);
}

}  // namespace
}  // namespace sivo

namespace sivo {
namespace {

TEST(GroupLabel, AnEmptyCaptionLeavesTheTitleRowAlone) {
    ManualMainLoop loop;
    ScopedMainLoop scoped(loop);
    ui::HostingView host;
    host.setRootView(GroupLabel{"候选数", "", nullptr}.body());
    host.setFrameSize({300, 100});
    EXPECT_EQ(host.rootView()->findAll("text").size(), 1u);
    host.setRootView(GroupLabel{"候选数", "每页显示的候选个数", ui::spacer()}.body());
    EXPECT_EQ(host.rootView()->findAll("text").size(), 2u);
    EXPECT_EQ(host.rootView()->findAll("spacer").size(), 1u);
}

}  // namespace
}  // namespace sivo
