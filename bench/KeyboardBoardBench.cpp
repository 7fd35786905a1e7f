// One frame of the drawn keyboard (board, well, caps with their light, legends)
// while the pointer moves over it, at 1x and 2x (argument: pixels per point):
// - BM_HoverFrame: the frame as the stage makes it: a new tree for the pointer's
//   place (two points on each frame), a layout, then drawing into a fresh canvas;
//   the caps' looks come from the images kept for them, caps near the pointer are
//   drawn anew as their light turns;
// - BM_FreshFrame: the same with no image kept, every look drawn as on the first
//   frame (or while the light's presence rises);
// - BM_FlatCaps: the bare baseline, the same caps as flat rounded rectangles with
//   their legends, no shadows, light or blended layers;
// - BM_HoverOverFlatSideBySide: a hover frame and a flat frame in turn, so that load
//   on the machine falls on both alike, with their times and ratio.
#include <benchmark/benchmark.h>

#include <chrono>

#include "platform/base/MainLoop.h"
#include "platform/graphics/CairoCanvas.h"
#include "platform/ui/ViewKit.h"
#include "shell/stage/KeyboardBoard.h"
#include "shell/stage/StageConstants.h"
#include "BenchSmoke.h"

namespace {

using namespace sivo;

constexpr Size kSize{760, 340};
constexpr double s = StageConstants::keyboardScale;
const double kOriginX = (kSize.width - 15 * 33 * s) / 2;
const Point kOrigin{kOriginX, 20 + 33 * s};

const KeycapRenderInputs& inputs() {
    static const KeycapRenderInputs i =
        keycapRenderInputs(KeyFeature::voiceInput, {KeyboardKeyID::optionR()}, MeetingHotkey::fallback(), std::nullopt);
    return i;
}

// The keyboard with the pointer at its next place, drawn into a fresh canvas.
struct Hover {
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    ui::HostingView host;
    double x = 0;
    int direction = 1;
    Hover() { host.setFrameSize(kSize); }
    void frame(double scale) {
        // The pointer sweeps to and fro along the home row.
        if (x > 600 || x < 0) direction = -direction;
        x += 2 * direction;
        const Point pointer{kOrigin.x + 40 + x, kOrigin.y + 2.5 * 33 * s};
        host.setRootView(
            ui::zstack({board(kOriginX, 20, 191 * s, pointer, ui::Animated::fixed(1)), keyContainer(kOrigin),
                        keyboardStack(kOrigin, inputs(), pointer, ui::Animated::fixed(1), nullptr)},
                       ui::Alignment::topLeading()));
        CairoCanvas canvas(kSize, scale, Appearance::light);
        host.draw(canvas);
        benchmark::DoNotOptimize(canvas.pixel(100, 100));
    }
};

// The caps as flat rounded rectangles with their legends.
struct Flat {
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    ui::HostingView host;
    Flat() {
        host.setFrameSize(kSize);
        std::vector<ui::ViewPtr> legends;
        for (const auto& cap : KeyCap::keys()) {
            const Rect r = cap.plateauRect(kOrigin);
            legends.push_back(
                ui::position(ui::frame(keyLabel(cap, false, true), ui::FrameSpec::fixed(r.width(), r.height())),
                             ui::Animated::fixed(r.midX()), ui::Animated::fixed(r.midY())));
        }
        host.setRootView(ui::zstack({ui::canvas([](Canvas& canvas, Size) {
                                         for (const auto& cap : KeyCap::keys()) {
                                             const Rect r = cap.rect(kOrigin);
                                             canvas.fill(Path::roundedRect(r, 3 * s), Color::white(0.85));
                                             canvas.fill(Path::roundedRect(r.insetBy(3.5 * s, 3.5 * s), 8.5 * s),
                                                         Color::white(0.9));
                                         }
                                     }),
                                     ui::zstack(legends, ui::Alignment::topLeading())},
                                    ui::Alignment::topLeading()));
    }
    void frame(double scale) const {
        CairoCanvas canvas(kSize, scale, Appearance::light);
        host.draw(canvas);
        benchmark::DoNotOptimize(canvas.pixel(100, 100));
    }
};

void BM_HoverFrame(benchmark::State& state) {
    Hover hover;
    for (int i = 0; i < 10; ++i) hover.frame(double(state.range(0)));  // the looks at rest kept
    for (auto _ : state) hover.frame(double(state.range(0)));
}
BENCHMARK(BM_HoverFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_FreshFrame(benchmark::State& state) {
    Hover hover;
    for (auto _ : state) {
        cairo_detail::clearDrawingCache();
        hover.frame(double(state.range(0)));
    }
}
BENCHMARK(BM_FreshFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_FlatCaps(benchmark::State& state) {
    Flat flat;
    for (auto _ : state) flat.frame(double(state.range(0)));
}
BENCHMARK(BM_FlatCaps)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_HoverOverFlatSideBySide(benchmark::State& state) {
    Hover hover;
    Flat flat;
    const double scale = double(state.range(0));
    for (int i = 0; i < 10; ++i) hover.frame(scale);
    double hoverSeconds = 0, flatSeconds = 0;
    long frames = 0;
    for (auto _ : state) {
        for (int pass = 0; pass < 2; ++pass) {
            const bool first = (pass == 0) == (frames % 2 == 0);
            const auto start = std::chrono::steady_clock::now();
            first ? hover.frame(scale) : flat.frame(scale);
            (first ? hoverSeconds : flatSeconds) +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        ++frames;
    }
    state.counters["frame_ms"] = hoverSeconds * 1000 / double(frames);
    state.counters["flat_ms"] = flatSeconds * 1000 / double(frames);
    state.counters["ratio"] = hoverSeconds / flatSeconds;
}
BENCHMARK(BM_HoverOverFlatSideBySide)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(sivo::bench::iterations(300));

}  // namespace
