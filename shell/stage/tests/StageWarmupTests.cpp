#include <gtest/gtest.h>

#include <algorithm>

#include "platform/base/MainLoop.h"
#include "platform/graphics/CairoCanvas.h"
#include "platform/graphics/DrawingCache.h"
#include "platform/ui/HostingView.h"
#include "shell/stage/KeyboardStage.h"
#include "shell/stage/KeyboardStageView.h"
#include "shell/stage/StageChrome.h"
#include "shell/stage/StageGeometry.h"
#include "shell/stage/StageWarmup.h"
#include "testing/doubles/TempFolder.h"

namespace sivo {
namespace {

constexpr Size kStage{620, 520};

// The stage's inputs with fixed settings on the input pages.
KeyboardStage::Inputs stageInputs() {
    KeyboardStage::Inputs in;
    in.pages = inputStagePages();
    in.langKey = Binding<std::optional<ModifierKeySlot>>::constant(ModifierKeySlot::leftShift);
    in.capsLock = Binding<bool>::constant(true);
    in.pageSize = Binding<int>::constant(6);
    in.fuzzy = Binding<FuzzyPinyin>::constant(FuzzyPinyin());
    in.voiceExcludedApps = Binding<VoiceExcludedApps>::constant(VoiceExcludedApps());
    in.asrModel = Binding<VoiceASRModel>::constant(VoiceASRModel::qwen);
    in.llmProvider = Binding<ChatCompletions::Provider>::constant(ChatCompletions::Provider::deepSeek);
    in.meetingHotkey = Binding<MeetingHotkey>::constant(MeetingHotkey());
    in.primaryCode = Binding<std::string>::constant("zh-Hans");
    in.secondaryCode = Binding<std::string>::constant("en");
    return in;
}

// The stage's first frame after a finished warm-up makes no cap image nor board
// image of its own: it finds every one the warm-up drew, on either page, at 1x and 2x
// and in either appearance; so does a frame where another page stands the keyboard.
TEST(StageWarmupTest, FirstFrameFindsEveryImageTheWarmupDrew) {
    struct Case {
        int page;
        double scale;
        Appearance appearance;
    };
    for (const Case c : {Case{0, 1, Appearance::light}, Case{0, 2, Appearance::dark}, Case{1, 2, Appearance::light}}) {
        SCOPED_TRACE(::testing::Message() << "page " << c.page << " scale " << c.scale);
        ManualMainLoop loop;
        ScopedMainLoop scoped{loop};
        sivo::testing::TempFolder home;
        std::optional<ModifierKeySlot> langKey;
        int pageSize = 6;
        KeyboardStage::Inputs in = stageInputs();
        in.langKey = Binding<std::optional<ModifierKeySlot>>::to(langKey);
        in.pageSize = Binding<int>::to(pageSize);
        in.page = c.page;
        KeyboardStage stage(in, PreferencesStore(home.path() / "preferences.json"));

        stage.appear();
        DrawingCache::shared().clear();
        StageWarmup warmup(stage, kStage, c.scale, c.appearance);
        int steps = 1;
        while (warmup.step()) ++steps;
        EXPECT_TRUE(warmup.done());
        EXPECT_GT(steps, 60);  // a piece at a time: one per cap
        const std::size_t caps = DrawingCache::shared().count("keycap|");
        const std::size_t boards = DrawingCache::shared().count("boardbody|");
        EXPECT_GT(caps, 0u);
        EXPECT_EQ(boards, 2u);  // the typing pages' place and the corner pages
        // Well within the cache's budget: the hero screen's own drawings leave it kept.
        EXPECT_LT(DrawingCache::shared().use().bytes, DrawingCache::kBudget / 2);

        ui::HostingView host;
        host.setRootBuilder([&] { return KeyboardStageView{stage, 0}.body(); });
        host.setFrameSize(kStage);
        CairoCanvas canvas(kStage, c.scale, c.appearance);
        host.draw(canvas);
        EXPECT_EQ(DrawingCache::shared().count("keycap|"), caps);
        EXPECT_EQ(DrawingCache::shared().count("boardbody|"), boards);
        for (int page = 0; page < 3; ++page) {
            SCOPED_TRACE(::testing::Message() << "at rest on page " << page);
            const double corner = StageGeometry::cornerTarget(in.pages, page);
            host.setRootBuilder([&] { return KeyboardStageView{stage, 0}.layers(kStage, page, corner); });
            CairoCanvas other(kStage, c.scale, c.appearance);
            host.draw(other);
            EXPECT_EQ(DrawingCache::shared().count("keycap|"), caps);
            EXPECT_EQ(DrawingCache::shared().count("boardbody|"), boards);
        }
        stage.disappear();
    }
}

struct WarmStage {
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    sivo::testing::TempFolder home;
    KeyboardStage::Inputs in = stageInputs();
    std::unique_ptr<KeyboardStage> stage;

    WarmStage() {
        stage = std::make_unique<KeyboardStage>(in, PreferencesStore(home.path() / "preferences.json"));
        stage->appear();
    }
    ~WarmStage() { stage->disappear(); }

    // The kept images a turn's frame at page position `t` makes anew, drawn whole
    // after a warm-up for the stage at `origin` (the frame's stage stands at 0, 0).
    std::size_t madeAfterWarmup(Point origin, double t, double scale) {
        DrawingCache::shared().clear();
        StageWarmup warmup(*stage, kStage, scale, Appearance::light, origin);
        while (warmup.step()) {
        }
        return madeByFrame(t, scale);
    }
    std::size_t madeByFrame(double t, double scale) {
        ui::HostingView host;
        host.setRootBuilder([&] { return KeyboardStageView{*stage, 0}.layers(kStage, t, std::clamp(t, 0.0, 1.0)); });
        host.setFrameSize(kStage);
        const std::size_t before = DrawingCache::shared().count("retainedLayer|");
        CairoCanvas canvas(kStage, scale, Appearance::light);
        host.draw(canvas);
        return DrawingCache::shared().count("retainedLayer|") - before;
    }
};

// A turn's frames lay down the board and both pages' caption images the warm-up drew
// instead of making them: at least three fewer images made than after a warm-up whose
// layers stood off the frame's pixels (keyed apart), on either side of the turn and at
// 1x and 2x. Headings are made by the frame either way.
TEST(StageWarmupTest, TurnFramesFindTheWarmedBoardAndCaptions) {
    struct Case {
        double t;
        double scale;
    };
    for (const Case c : {Case{0.3, 1}, Case{0.7, 2}, Case{1.4, 1}, Case{1.8, 2}}) {
        SCOPED_TRACE(::testing::Message() << "t " << c.t << " scale " << c.scale);
        WarmStage w;
        // Drawn twice first: parts of the stage settle on their look as they are drawn.
        w.madeByFrame(c.t, c.scale);
        w.madeByFrame(c.t, c.scale);
        const std::size_t off = w.madeAfterWarmup({0.5, 0.25}, c.t, c.scale);
        const std::size_t aligned = w.madeAfterWarmup({}, c.t, c.scale);
        EXPECT_GE(off, aligned + 3);
    }
}

// The wipe's brush, thousands of cells, is made by the warm-up: a turn's frames
// across the screen use the one it made.
TEST(StageWarmupTest, TurnFramesUseTheWarmedWipeBrush) {
    for (const Size size : {Size{630, 530}, Size{700, 560}}) {
        WarmStage w;
        StageWarmup warmup(*w.stage, size, 1, Appearance::light);
        while (warmup.step()) {
        }
        const auto brush = StageChrome::keptWipeBrush();
        ASSERT_NE(brush, nullptr);
        for (const double t : {0.4, 0.5, 1.5}) {
            SCOPED_TRACE(::testing::Message() << "width " << size.width << " t " << t);
            ui::HostingView host;
            host.setRootBuilder([&] { return KeyboardStageView{*w.stage, 0}.layers(size, t, t < 1 ? 0.5 : 1); });
            host.setFrameSize(size);
            EXPECT_EQ(StageChrome::keptWipeBrush(), brush);
        }
    }
}

}  // namespace
}  // namespace sivo
