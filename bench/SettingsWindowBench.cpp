// One frame of the settings window while the hero screen turns into a section
// screen, at 2× (what the window's host does for every frame of the springs):
// - BM_TransitionFrame: the frame as the window makes it: a layout at the next
//   animation step, then drawing into a fresh 2× canvas;
// - BM_DrawOnly: the bare baseline, the same tree drawn with no layout;
// - BM_GlowUncached: the glow disc rendered and blurred anew, as it would cost on
//   every frame without its cache.
#include <benchmark/benchmark.h>

#include "platform/base/MainLoop.h"
#include "platform/graphics/CairoCanvas.h"
#include "platform/ui/HostingView.h"
#include "shell/settings/HeroChrome.h"
#include "shell/settings/SettingsView.h"

namespace {

using namespace sivo;

struct Window {
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    SettingsView view{SettingsActions{}};
    ui::HostingView host;

    Window() {
        view.setInvalidation([this] { host.rebuild(); });
        host.setRootBuilder([this] { return view.body(); });
        host.setFrameSize({620, 500});
        // Draw once so the grain tile and the glow disc are made before timing.
        CairoCanvas warm({620, 500}, 2, Appearance::light);
        host.draw(warm);
    }
    // The next frame of the navigation; whenever the last change settled, the next
    // one (the same section again goes back to the hero screen).
    void step() {
        if (!host.isAnimating()) view.select(SettingsSection::learn);
        loop.advance(1.0 / 120);
    }
};

void BM_TransitionFrame(benchmark::State& state) {
    Window w;
    for (auto _ : state) {
        w.step();
        CairoCanvas canvas({620, 500}, 2, Appearance::light);
        w.host.draw(canvas);
        benchmark::DoNotOptimize(canvas.pixel(310, 250));
    }
}
BENCHMARK(BM_TransitionFrame)->Unit(benchmark::kMillisecond);

void BM_DrawOnly(benchmark::State& state) {
    Window w;
    w.view.select(SettingsSection::learn);
    w.loop.advance(0.1);  // mid-way through the springs, then frozen
    for (auto _ : state) {
        CairoCanvas canvas({620, 500}, 2, Appearance::light);
        w.host.draw(canvas);
        benchmark::DoNotOptimize(canvas.pixel(310, 250));
    }
}
BENCHMARK(BM_DrawOnly)->Unit(benchmark::kMillisecond);

void BM_GlowUncached(benchmark::State& state) {
    const SettingsTheme theme;
    for (auto _ : state) {
        Image disc = GlowDisc::render(Appearance::light, theme);
        benchmark::DoNotOptimize(disc.data());
    }
}
BENCHMARK(BM_GlowUncached)->Unit(benchmark::kMillisecond);

}  // namespace
