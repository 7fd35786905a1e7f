// One frame of each LED strip of the stage at 2× (360 × 18.6 points, the stage's
// dot and scale): the translation strip walks its prepared greeting columns (the
// glyphs were rasterised when it was laid out; a frame rasterises nothing), the
// voice meter computes its 36 bars. The bare side draws what a frame shows without
// the animation: the screen's grey and the logo with its glow. The side-by-side
// cases alternate the two and report both times and their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "platform/base/MainLoop.h"
#include "platform/graphics/CairoCanvas.h"
#include "platform/ui/ViewKit.h"
#include "shell/dotmatrix/PixelBitmap.h"
#include "shell/dotmatrix/RuntimePixelFont.h"
#include "shell/stage/TranslationTouchBar.h"
#include "shell/stage/VoiceMeter.h"
#include "BenchSmoke.h"

namespace {

using namespace sivo;

constexpr double kScale = 1.33, kDot = 0.78 * kScale, kHeight = 14 * kScale, kWidth = 360;

struct World {
    ManualMainLoop loop;
    std::unique_ptr<ScopedMainLoop> scoped;
    ui::HostingView translation, meter, bareDeepSeek, bareQwen;
};

ui::ViewPtr bareLogo(const PixelSprite& sprite) {
    return PixelBitmap{sprite, kDot, 0.82, Color::srgb(0.52, 1, 0.8)}.body();
}

World& world() {
    static World* w = [] {
        auto* world = new World;
        world->scoped = std::make_unique<ScopedMainLoop>(world->loop);
        world->loop.advance(100);
        TranslationTouchBar bar;
        bar.height = kHeight;
        bar.tabDot = kDot;
        bar.uiScale = kScale;
        bar.ledGreen = Color::srgb(0.52, 1, 0.8);
        world->translation.setRootView(bar.body());
        VoiceMeter meter;
        meter.height = kHeight;
        meter.tabDot = kDot;
        meter.uiScale = kScale;
        meter.ledGreen = bar.ledGreen;
        meter.centerpiece = VoiceMeterCenterpiece::asrModel(VoiceASRModel::qwen);
        world->meter.setRootView(meter.body());
        world->bareDeepSeek.setRootView(bareLogo(PixelSprite::deepSeekModel()));
        world->bareQwen.setRootView(bareLogo(PixelSprite::qwenModel()));
        for (auto* host : {&world->translation, &world->meter, &world->bareDeepSeek, &world->bareQwen})
            host->setFrameSize({kWidth, kHeight});
        world->loop.runUntilIdle();
        return world;
    }();
    return *w;
}

void drawFrame(const ui::HostingView& host) {
    CairoCanvas canvas({kWidth, kHeight}, 2, Appearance::dark);
    canvas.fill(Path::rect(Rect(0, 0, kWidth, kHeight)), Color::white(0.09));
    host.draw(canvas);
    benchmark::DoNotOptimize(canvas.pixel(10, 10));
}

// Frames at successive 120 Hz times, so every frame scrolls and bounces.
void sideBySide(benchmark::State& state, const ui::HostingView& strip, const ui::HostingView& bare) {
    World& w = world();
    const std::size_t glyphs = RuntimePixelFont::cacheSize();
    double stripSeconds = 0, bareSeconds = 0;
    long frames = 0;
    for (auto _ : state) {
        w.loop.advance(1.0 / 120);
        for (int pass = 0; pass < 2; ++pass) {
            const bool animated = (pass == 0) == (frames % 2 == 0);
            const auto start = std::chrono::steady_clock::now();
            drawFrame(animated ? strip : bare);
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            (animated ? stripSeconds : bareSeconds) += took;
        }
        ++frames;
    }
    if (RuntimePixelFont::cacheSize() != glyphs) std::abort();  // a frame must rasterise nothing
    state.counters["strip_us"] = stripSeconds * 1e6 / static_cast<double>(frames);
    state.counters["bare_us"] = bareSeconds * 1e6 / static_cast<double>(frames);
    state.counters["ratio"] = stripSeconds / bareSeconds;
}

void BM_TranslationStripOverBare(benchmark::State& state) {
    sideBySide(state, world().translation, world().bareDeepSeek);
}
BENCHMARK(BM_TranslationStripOverBare)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(sivo::bench::iterations(600));

void BM_VoiceMeterOverBare(benchmark::State& state) { sideBySide(state, world().meter, world().bareQwen); }
BENCHMARK(BM_VoiceMeterOverBare)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(sivo::bench::iterations(600));

}  // namespace
