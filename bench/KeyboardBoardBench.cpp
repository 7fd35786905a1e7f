// One frame of the drawn keyboard (board, well, caps with their light, legends)
// while the pointer moves over it, at 1× and 2× (argument: pixels per point):
// - BM_HoverFrame: the frame as the stage makes it: a new tree for the pointer's
//   place, a layout, then drawing into a fresh canvas;
// - BM_FlatCaps: the bare baseline, the same caps as flat rounded rectangles with
//   their legends, no shadows, light or blended layers.
#include <benchmark/benchmark.h>

#include "platform/base/MainLoop.h"
#include "platform/graphics/CairoCanvas.h"
#include "platform/ui/ViewKit.h"
#include "shell/stage/KeyboardBoard.h"
#include "shell/stage/StageConstants.h"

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

void BM_HoverFrame(benchmark::State& state) {
    ManualMainLoop loop;
    ScopedMainLoop scoped(loop);
    ui::HostingView host;
    host.setFrameSize(kSize);
    int step = 0;
    for (auto _ : state) {
        // The pointer sweeps along the home row.
        const Point pointer{kOrigin.x + 40 + (step++ % 60) * 10, kOrigin.y + 2.5 * 33 * s};
        host.setRootView(
            ui::zstack({board(kOriginX, 20, 191 * s, pointer, ui::Animated::fixed(1)), keyContainer(kOrigin),
                        keyboardStack(kOrigin, inputs(), pointer, ui::Animated::fixed(1), nullptr)},
                       ui::Alignment::topLeading()));
        CairoCanvas canvas(kSize, static_cast<double>(state.range(0)), Appearance::light);
        host.draw(canvas);
        benchmark::DoNotOptimize(canvas.pixel(100, 100));
    }
}
BENCHMARK(BM_HoverFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_FlatCaps(benchmark::State& state) {
    ManualMainLoop loop;
    ScopedMainLoop scoped(loop);
    ui::HostingView host;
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
    for (auto _ : state) {
        CairoCanvas canvas(kSize, static_cast<double>(state.range(0)), Appearance::light);
        host.draw(canvas);
        benchmark::DoNotOptimize(canvas.pixel(100, 100));
    }
}
BENCHMARK(BM_FlatCaps)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
