// The settings window's learn section with a long user lexicon, 1,000 words side by
// side with 10,000 (the baseline is the short list: a section that lays out only
// the rows in view costs the same for both):
// - BM_OpenOverShortSideBySide: from the click on the section to its first frame
//   (the section made, laid out and drawn at 1×), the two windows in turn;
// - BM_WheelOverShortSideBySide: one wheel notch over the open section and the
//   frame it brings, the two windows in turn.
// Each reports its times and the ratio of the long list to the short one.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "BenchSmoke.h"
#include "platform/base/MainLoop.h"
#include "platform/graphics/CairoCanvas.h"
#include "platform/ui/HostingView.h"
#include "shell/settings/SettingsView.h"

namespace {

using namespace sivo;
using Steady = std::chrono::steady_clock;

constexpr Size kSize{620, 500};

struct Window {
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    SettingsView view{SettingsActions{}};
    ui::HostingView host;
    double wheel = -1;

    explicit Window(int words) {
        for (int i = 0; i < words; ++i)
            view.lexiconRows.push_back({Uuid::random(), "词条" + std::to_string(i), "ci tiao", "备注 " + std::to_string(i)});
        view.setInvalidation([this] { host.rebuild(); });
        host.setRootBuilder([this] { return view.body(); });
        host.setFrameSize(kSize);
        frame();  // the grain tile and the glow disc are made before timing
    }
    void frame() {
        CairoCanvas canvas(kSize, 1, Appearance::light);
        host.draw(canvas);
        benchmark::DoNotOptimize(canvas.pixel(310, 250));
    }
    void settle() {
        for (int i = 0; i < 600 && host.isAnimating(); ++i) loop.advance(1.0 / 60);
        frame();
    }
    // The click on the learn section and the first frame it brings.
    void open() {
        view.select(SettingsSection::learn);
        loop.advance(1.0 / 120);
        frame();
    }
    // Back to the hero screen, untimed (the same section again goes back).
    void close() {
        settle();
        view.select(SettingsSection::learn);
        settle();
    }
    // One notch down the lexicon; at either end, the other way.
    void notch() {
        if (host.handle(ui::Event::wheel({310, 300}, wheel)) != ui::EventDisposition::handled) {
            wheel = -wheel;
            host.handle(ui::Event::wheel({310, 300}, wheel));
        }
        frame();
    }
};

template <class F>
double timed(F&& f) {
    const auto start = Steady::now();
    f();
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

void report(benchmark::State& state, double longMs, double shortMs, long runs) {
    state.counters["long_ms"] = longMs / double(runs);
    state.counters["short_ms"] = shortMs / double(runs);
    state.counters["ratio"] = longMs / shortMs;
}

void BM_OpenOverShortSideBySide(benchmark::State& state) {
    Window shortList(1000), longList(10000);
    double longMs = 0, shortMs = 0;
    long runs = 0;
    for (auto _ : state) {
        // Which window goes first alternates, so load falls on both alike.
        if (runs % 2 == 0) {
            longMs += timed([&] { longList.open(); });
            shortMs += timed([&] { shortList.open(); });
        } else {
            shortMs += timed([&] { shortList.open(); });
            longMs += timed([&] { longList.open(); });
        }
        ++runs;
        state.PauseTiming();
        longList.close();
        shortList.close();
        state.ResumeTiming();
    }
    report(state, longMs, shortMs, runs);
}
BENCHMARK(BM_OpenOverShortSideBySide)->Unit(benchmark::kMillisecond)->Iterations(sivo::bench::iterations(20));

void BM_WheelOverShortSideBySide(benchmark::State& state) {
    Window shortList(1000), longList(10000);
    shortList.open();
    shortList.settle();
    longList.open();
    longList.settle();
    double longMs = 0, shortMs = 0;
    long runs = 0;
    for (auto _ : state) {
        if (runs % 2 == 0) {
            longMs += timed([&] { longList.notch(); });
            shortMs += timed([&] { shortList.notch(); });
        } else {
            shortMs += timed([&] { shortList.notch(); });
            longMs += timed([&] { longList.notch(); });
        }
        ++runs;
    }
    report(state, longMs, shortMs, runs);
}
BENCHMARK(BM_WheelOverShortSideBySide)->Unit(benchmark::kMillisecond)->Iterations(sivo::bench::iterations(200));

}  // namespace
