#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>

#include "platform/base/MainLoop.h"
#include "platform/graphics/Animation.h"
#include "platform/graphics/CairoCanvas.h"
#include "platform/graphics/Oklab.h"
#include "platform/graphics/RecordingCanvas.h"
#include "platform/ui/ViewKit.h"
#include "shell/stage/TranslationTouchBar.h"
#include "shell/stage/VoiceMeter.h"
#include "shell/stage/tests/support/StripPreview.h"

namespace sivo {
namespace {

using namespace testing_strips;
using Centerpiece = VoiceMeterCenterpiece;

nlohmann::json litPerBar(const std::vector<VoiceMeterView::Bar>& bars) {
    nlohmann::json j = nlohmann::json::array();
    for (const auto& b : bars) j.push_back({b.index, b.lit, b.peakRow});
    return j;
}

class VoiceMeterTest : public ::testing::Test {
protected:
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    ui::HostingView host;
    double width = 300;

    static VoiceMeter meter(Centerpiece centerpiece, double height = 21, double dot = 2, double scale = 1) {
        VoiceMeter m;
        m.height = height;
        m.tabDot = dot;
        m.uiScale = scale;
        m.ledGreen = ledGreen();
        m.centerpiece = centerpiece;
        return m;
    }
    // Shows the meter (a rebuild with another centerpiece keeps its state) and runs
    // what it started.
    const VoiceMeterView& show(const VoiceMeter& m) {
        host.setRootView(m.body());
        host.setFrameSize({width, m.height});
        loop.runUntilIdle();
        return view();
    }
    const VoiceMeterView& view() const { return *dynamic_cast<const VoiceMeterView*>(host.rootView().get()); }
};

TEST_F(VoiceMeterTest, BarsRowsAndTheClearLogoZone) {
    const auto& v = show(meter(Centerpiece::asrModel(VoiceASRModel::qwen)));
    EXPECT_EQ(v.bars(), 30);  // 300 / (5 × 2)
    EXPECT_EQ(v.rows(), 11);  // ⌈21 / 2⌉
    // The 千问百炼 logo at 2 points a cell: 88 + 2 × 6 = 100 points, bars 10-19.
    for (double s : {0.0, 0.41, 3.3, 77.7}) {
        const auto bars = v.frameBars(1e4 + s, loop.now());
        ASSERT_EQ(bars.size(), 20u);
        for (const auto& b : bars) {
            EXPECT_TRUE(b.index < 10 || b.index >= 20) << b.index;
            EXPECT_GE(b.lit, 1) << "every drawn bar lights at least one segment";
            EXPECT_LE(b.lit, 9) << "at most 0.8 of 11 rows";
            EXPECT_LE(b.peakRow, 11 - b.lit) << "the peak is never below the top lit segment";
            EXPECT_GE(b.peakRow, 0);
        }
    }
    // The display list holds what the bars say: one path of segments and one peak each.
    RecordingCanvas canvas(Appearance::dark);
    v.drawFrame(canvas, 1e4, loop.now());
    int bars = 0;
    for (const auto& item : canvas.items())
        if (item.op == "fill" && item.bounds.width() == 10) {
            ++bars;
            EXPECT_TRUE(item.bounds.maxX() <= 100 || item.bounds.minX() >= 200);
        }
    EXPECT_EQ(bars, 40);
}

TEST_F(VoiceMeterTest, LevelsStayBetweenTheFloorAndThePeakAndWithoutHoldThePeakSitsOnTop) {
    auto m = meter(Centerpiece::asrModel(VoiceASRModel::qwen));
    const auto& held = show(m);
    for (int n : {0, 1, 7, 29})
        for (double tau = 0; tau < 40; tau += 0.37) {
            const auto wave = VoiceMeterWave::forBar(n);
            const double level = held.level(wave, tau);
            EXPECT_GE(level, 0.08 * 0.8 - 1e-12);
            EXPECT_LE(level, 0.8 + 1e-12);
            EXPECT_GE(held.heldMeterLevel(wave, tau, level), level);
        }
    m.metrics.meterPeakHold = Tunable<double>("test.hold", 0.0);
    const auto& noHold = show(m);
    for (double s : {0.0, 1.7, 8.2})
        for (const auto& b : noHold.frameBars(500 + s, loop.now())) EXPECT_EQ(b.peakRow, 11 - b.lit) << b.index;
}

// The clock the meter follows counts seconds since the reference date: its waves'
// arguments run past 1e9, where a careless reduction by whole turns loses digits.
TEST_F(VoiceMeterTest, AWaveLevelIsTheSameNearZeroAndAtTodaysClock) {
    const auto& v = show(meter(Centerpiece::asrModel(VoiceASRModel::qwen)));
    const double speed = VoiceMeter::Metrics{}.meterSpeed;
    auto exact = [](const VoiceMeterWave& w, double tau) {
        auto sine = [](double x) { return double(std::sin(static_cast<long double>(x))); };
        const double mix =
            0.55 * sine(w.fA * tau + w.phA) + 0.3 * sine(w.fB * tau + w.phB) + 0.15 * sine(w.fC * tau + w.phC);
        return 0.8 * std::clamp(0.5 + 0.5 * mix, 0.08, 1.0);
    };
    for (double seconds : {0.0, 0.37, 1e4 + 3.3, 8.19e8, 8.19e8 + 0.01, 1.7e9 + 0.5, 4.1e9})
        for (int n : {0, 1, 7, 29}) {
            const auto wave = VoiceMeterWave::forBar(n);
            const double tau = seconds * speed;
            EXPECT_NEAR(v.level(wave, tau), exact(wave, tau), 1e-13) << seconds << " bar " << n;
        }
}

TEST_F(VoiceMeterTest, CellsOfNoSizeDrawNoBars) {
    for (double dot : {0.0, -2.0, std::nan("")}) {
        const auto& v = show(meter(Centerpiece::asrModel(VoiceASRModel::qwen), 21, dot));
        EXPECT_TRUE(v.frameBars(100, loop.now()).empty()) << dot;
        RecordingCanvas canvas(Appearance::dark);
        v.drawFrame(canvas, 100, loop.now());
        EXPECT_TRUE(canvas.items().empty()) << dot;
    }
}

TEST_F(VoiceMeterTest, FirstDisplayAndTheSameModelAnimateNothing) {
    const auto& v = show(meter(Centerpiece::asrModel(VoiceASRModel::mimo)));
    EXPECT_EQ(v.state().renderedASRModel, VoiceASRModel::mimo);
    EXPECT_FALSE(v.state().transitionActive);
    EXPECT_EQ(v.visibleLogo().accessibilityLabel, "当前识别模型：小米 MiMo");
    EXPECT_EQ(v.visibleLogo().sprite, &PixelSprite::mimoModel());
    const auto& again = show(meter(Centerpiece::asrModel(VoiceASRModel::mimo)));
    EXPECT_FALSE(again.state().transitionActive);
    EXPECT_EQ(loop.pendingTimers(), 0u);
}

TEST_F(VoiceMeterTest, ASwitchOfModelCoversTheLogoSwapsItAndUncoversIt) {
    show(meter(Centerpiece::asrModel(VoiceASRModel::qwen)));
    EXPECT_EQ(view().visibleLogo().accessibilityLabel, "当前识别模型：千问百炼");
    const auto& v = show(meter(Centerpiece::asrModel(VoiceASRModel::mimo)));
    const auto& st = v.state();
    ASSERT_TRUE(st.transitionActive);
    EXPECT_EQ(st.transitionSourceModel, VoiceASRModel::qwen);
    EXPECT_EQ(st.transitionTargetModel, VoiceASRModel::mimo);
    EXPECT_EQ(st.renderedASRModel, VoiceASRModel::qwen) << "the old logo stays while the bars rise";

    // The widest zone is MiMo's: 204 + 12 points, bars 4-25, all drawn now.
    auto covering = [&](double seconds) {
        std::vector<VoiceMeterView::Bar> over;
        for (const auto& b : v.frameBars(seconds, loop.now()))
            if (b.index >= 4 && b.index <= 25) over.push_back(b);
        return over;
    };
    EXPECT_EQ(covering(200).size(), 22u);
    // Ease-in: a quarter of the way through, the bars over the logo are low.
    loop.advance(0.08);
    EXPECT_LT(st.transitionBody.value(loop.now()), 0.25);
    loop.advance(0.3199 - 0.08);
    for (const auto& b : covering(200)) {
        EXPECT_EQ(b.lit, 11) << "full height just before the swap, bar " << b.index;
        const Rgba c = b.segmentColor.resolve(Appearance::dark), g = ledGreen().resolve(Appearance::dark);
        EXPECT_NEAR(c.g, g.g, 0.01);
    }
    EXPECT_EQ(st.renderedASRModel, VoiceASRModel::qwen);
    loop.advance(0.0002);
    EXPECT_EQ(st.renderedASRModel, VoiceASRModel::mimo) << "swapped at 0.32 s under the bars";
    EXPECT_TRUE(st.transitionReturning);
    EXPECT_EQ(view().visibleLogo().accessibilityLabel, "当前识别模型：小米 MiMo");
    // The bars fall in 0.38 s, the peaks 0.14 s later.
    loop.advance(0.38);
    EXPECT_NEAR(st.transitionBody.value(loop.now()), 0, 1e-9);
    EXPECT_GT(st.transitionPeak.value(loop.now()), 0);
    EXPECT_TRUE(st.transitionActive);
    loop.advance(0.14);
    EXPECT_FALSE(st.transitionActive);
    EXPECT_FALSE(st.transitionSourceModel);
    EXPECT_EQ(st.renderedASRModel, VoiceASRModel::mimo);
    EXPECT_EQ(loop.pendingTimers(), 0u);
    // The new, wider zone stays clear: bars 4-25 are gone.
    EXPECT_TRUE(covering(200).empty());
}

TEST_F(VoiceMeterTest, TheMeetingTabShowsItsDecorationAndClearsTheModel) {
    show(meter(Centerpiece::asrModel(VoiceASRModel::mimo)));
    const auto& meeting = show(meter(Centerpiece::meetingDecoration()));
    EXPECT_EQ(meeting.visibleLogo().accessibilityLabel, "会议录音");
    EXPECT_EQ(meeting.visibleLogo().sprite, &PixelSprite::qwenModel());
    EXPECT_FALSE(meeting.state().renderedASRModel);
    const auto& back = show(meter(Centerpiece::asrModel(VoiceASRModel::mimo)));
    EXPECT_FALSE(back.state().transitionActive) << "no transition when coming back";
    EXPECT_EQ(back.state().renderedASRModel, VoiceASRModel::mimo);
}

TEST_F(VoiceMeterTest, AChangeMidTransitionLeavesNothingStuck) {
    struct Case {
        const char* what;
        double after;
        Centerpiece next;
        std::optional<VoiceASRModel> rendered;
        bool active;
    };
    const Case cases[] = {
        {"back to the old model while rising", 0.1, Centerpiece::asrModel(VoiceASRModel::qwen), VoiceASRModel::qwen,
         false},
        {"to the meeting tab while rising", 0.1, Centerpiece::meetingDecoration(), std::nullopt, false},
        {"to the meeting tab while falling", 0.5, Centerpiece::meetingDecoration(), std::nullopt, false},
        // After the swap the old model is a new change: a fresh transition runs.
        {"back to the old model while falling", 0.5, Centerpiece::asrModel(VoiceASRModel::qwen), VoiceASRModel::mimo,
         true},
    };
    for (const auto& c : cases) {
        host.setRootView(ui::text("-", Font::system(13)));  // the old meter and its state go
        show(meter(Centerpiece::asrModel(VoiceASRModel::qwen)));
        show(meter(Centerpiece::asrModel(VoiceASRModel::mimo)));
        loop.advance(c.after);
        const auto& v = show(meter(c.next));
        EXPECT_EQ(v.state().renderedASRModel, c.rendered) << c.what;
        EXPECT_EQ(v.state().transitionActive, c.active) << c.what;
        loop.advance(2);
        EXPECT_FALSE(v.state().transitionActive) << c.what;
        EXPECT_EQ(v.state().transitionBody.value(loop.now()), 0) << c.what;
        EXPECT_EQ(loop.pendingTimers(), 0u) << c.what;
        if (c.next.model) {
            EXPECT_EQ(v.state().renderedASRModel, c.next.model) << c.what;
        }
    }
}

TEST_F(VoiceMeterTest, PicturesOfTheMeterAndTheSwap) {
    width = 360;
    const auto stage = [](Centerpiece c) { return meter(c, kHeight, kTabDot, kScale); };
    for (auto [name, centerpiece] : {std::pair{"strip-meter-qwen", Centerpiece::asrModel(VoiceASRModel::qwen)},
                                     std::pair{"strip-meter-meeting", Centerpiece::meetingDecoration()}}) {
        const auto& v = show(stage(centerpiece));
        nlohmann::json frames = nlohmann::json::array();
        writeStripPng(name, {width, kHeight}, 3, [&](Canvas& png, int i) {
            frames.push_back(litPerBar(v.frameBars(900 + 0.25 * i, loop.now())));
            v.drawFrame(png, 900 + 0.25 * i, loop.now());
        });
        writeJson(name, {{"layout", host.layoutDump()}, {"frames", frames}});
    }

    // 千问百炼 → 小米 MiMo in five frames: resting, rising, covered, falling, settled.
    host.setRootView(ui::text("-", Font::system(13)));  // the old meter and its state go
    show(stage(Centerpiece::asrModel(VoiceASRModel::qwen)));
    show(stage(Centerpiece::asrModel(VoiceASRModel::mimo)));
    const double start = loop.now();
    std::vector<double> at = {0, 0.2, 0.319, 0.5, 0.9};
    CairoCanvas png({width, kHeight * 5}, 2, Appearance::dark);
    png.fill(Path::rect(Rect(0, 0, width, kHeight * 5)), Color::white(0.09));
    nlohmann::json frames = nlohmann::json::array();
    for (std::size_t i = 0; i < at.size(); ++i) {
        loop.advance(start + at[i] - loop.now());
        const double seconds = secondsSinceReferenceDate();
        frames.push_back({{"t", at[i]},
                          {"label", view().visibleLogo().accessibilityLabel},
                          {"bars", litPerBar(view().frameBars(seconds, loop.now()))}});
        png.save();
        png.translate(0, kHeight * i);
        png.clip(Path::rect(Rect(0, 0, width, kHeight)));
        view().drawFrame(png, seconds, loop.now());
        png.restore();
    }
    EXPECT_EQ(frames[1]["label"], "当前识别模型：千问百炼");
    EXPECT_EQ(frames[3]["label"], "当前识别模型：小米 MiMo");
    EXPECT_TRUE(png.writePng(previews() / "strip-meter-swap.png"));
    writeJson("strip-meter-swap", frames);
}

// Both strips redraw every frame only while a window shows them.
TEST_F(VoiceMeterTest, StripsKeepAFrameTimerOnlyWhileAVisibleWindowLaysThemOut) {
    TranslationTouchBar bar;
    bar.height = kHeight;
    bar.tabDot = kTabDot;
    bar.uiScale = kScale;
    bar.ledGreen = ledGreen();
    auto passingMeter = meter(Centerpiece::asrModel(VoiceASRModel::qwen));
    passingMeter.live = false;
    auto passingBar = bar;
    passingBar.live = false;
    const std::pair<ui::ViewPtr, ui::ViewPtr> strips[] = {
        {meter(Centerpiece::asrModel(VoiceASRModel::qwen)).body(), passingMeter.body()},
        {bar.body(), passingBar.body()}};
    for (const auto& shown : strips) {
        const ui::ViewPtr strip = shown.first, passing = shown.second;
        int displays = 0;
        host.setDisplayHandler([&] { ++displays; });
        host.setRootView(ui::vstack({ui::text("语音", Font::system(13)), strip}, ui::HAlign::center, 0));
        host.setFrameSize({300, 60});
        loop.runUntilIdle();
        EXPECT_EQ(loop.pendingTimers(), 0u) << "a hidden window keeps no timer";
        displays = 0;
        loop.advance(0.5);
        EXPECT_EQ(displays, 0);

        host.setWindowVisible(true);
        EXPECT_EQ(loop.pendingTimers(), 1u);
        displays = 0;
        loop.advance(0.5);
        EXPECT_EQ(displays, 60) << "a redraw every 1/120 s";

        // Rendered 0.5 s apart the window differs inside the strip and nowhere else.
        auto render = [&] {
            CairoCanvas canvas({300, 60}, 1, Appearance::dark);
            host.draw(canvas);
            return canvas.image();
        };
        const Image before = render();
        loop.advance(0.5);
        const Image after = render();
        const Rect frame = host.rootView()->children()[1]->frame();
        int inside = 0, outside = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 300; ++x)
                if (before.data()[y * 300 + x] != after.data()[y * 300 + x])
                    (Rect(x, y, 1, 1).intersects(frame) ? inside : outside)++;  // edge pixels are shared
        EXPECT_GT(inside, 0);
        EXPECT_EQ(outside, 0);

        host.setWindowVisible(false);
        EXPECT_EQ(loop.pendingTimers(), 0u) << "hidden: the timer goes";
        host.setWindowVisible(true);
        EXPECT_EQ(loop.pendingTimers(), 1u);
        // Another page: the strip leaves the tree and takes its timer with it.
        host.setRootView(ui::text("输入", Font::system(13)));
        EXPECT_EQ(loop.pendingTimers(), 0u);
        // On a page that only wipes past it draws but runs no timer of its own.
        host.setRootView(passing);
        EXPECT_EQ(loop.pendingTimers(), 0u);
        host.setWindowVisible(false);
        host.setDisplayHandler(nullptr);
    }
}

}  // namespace
}  // namespace sivo
