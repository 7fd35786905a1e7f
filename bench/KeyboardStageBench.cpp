// One frame of the drawn keyboard at 1200 × 700, at 1× and 2× (argument), as the
// settings window makes it while the stage moves:
// - BM_GlideFrame: a frame of a page glide (typing ↔ voice): the stage built and
//   laid out anew at the spring's next step, then drawn into a fresh canvas;
// - BM_HoverFrame: a frame of the pointer moving over the keys: the same with the
//   pointer a little further on;
// - BM_BareFrame: the bare baseline, the stage's tree of one glide frame drawn
//   again with no rebuild and no layout.
// The side-by-side cases alternate a moving frame with a bare one, so that load on
// the machine falls on both alike, and report their times and ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "platform/base/MainLoop.h"
#include "platform/graphics/CairoCanvas.h"
#include "platform/ui/HostingView.h"
#include "shell/settings/InputSection.h"
#include "shell/stage/KeyboardStage.h"
#include "shell/stage/KeyboardStageView.h"
#include "testing/doubles/TempFolder.h"
#include "BenchSmoke.h"

namespace {

using namespace sivo;

constexpr Size kSize{1200, 700};

struct Stage {
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    testing::TempFolder home;
    std::unique_ptr<KeyboardStage> stage;
    ui::HostingView host;
    int serial = 0;
    double pointerX = 400;

    Stage() {
        KeyboardStage::Inputs in;
        in.pages = InputSection::pages();
        in.langKey = Binding<std::optional<ModifierKeySlot>>::constant(ModifierKeySlot::leftShift);
        in.capsLock = Binding<bool>::constant(true);
        in.pageSize = Binding<int>::constant(6);
        stage = std::make_unique<KeyboardStage>(in, PreferencesStore(home.path() / "preferences.json"));
        stage->appear();
        stage->setOnChange([this](KeyboardStage::Channel) { host.rebuild(); });
        host.setRootBuilder([this] { return KeyboardStageView{*stage, serial}.body(); });
        host.setFrameSize(kSize);
    }
    // The next frame of a glide; when one settled, the next one back.
    void glide() {
        if (!host.isAnimating()) {
            stage->setPage(stage->inputs().page == 0 ? 1 : 0);
            ++serial;
            host.rebuild();
        }
        loop.advance(1.0 / 120);
    }
    // The pointer two points further along the keys.
    void hover() {
        pointerX = pointerX > 1000 ? 400 : pointerX + 2;
        host.handle(ui::Event::mouse(ui::Event::Type::mouseMoved, {pointerX, 420}));
        loop.advance(1.0 / 120);
    }
    void draw(double scale) const {
        CairoCanvas canvas(kSize, scale, Appearance::light);
        host.draw(canvas);
        benchmark::DoNotOptimize(canvas.pixel(600, 350));
    }
};

void BM_GlideFrame(benchmark::State& state) {
    Stage s;
    for (auto _ : state) {
        s.glide();
        s.draw(double(state.range(0)));
    }
}
BENCHMARK(BM_GlideFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_HoverFrame(benchmark::State& state) {
    Stage s;
    for (auto _ : state) {
        s.hover();
        s.draw(double(state.range(0)));
    }
}
BENCHMARK(BM_HoverFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_BareFrame(benchmark::State& state) {
    Stage s;
    for (int i = 0; i < 20; ++i) s.glide();  // mid-glide, then frozen
    for (auto _ : state) s.draw(double(state.range(0)));
}
BENCHMARK(BM_BareFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A moving frame and a bare frame in turn; `glide` picks which motion.
void sideBySide(benchmark::State& state, bool glide) {
    Stage moving, bare;
    for (int i = 0; i < 20; ++i) bare.glide();
    const double scale = double(state.range(0));
    double movingSeconds = 0, bareSeconds = 0;
    long frames = 0;
    for (auto _ : state) {
        for (int pass = 0; pass < 2; ++pass) {
            const bool first = (pass == 0) == (frames % 2 == 0);
            const auto start = std::chrono::steady_clock::now();
            if (first) {
                glide ? moving.glide() : moving.hover();
                moving.draw(scale);
            } else {
                bare.draw(scale);
            }
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            (first ? movingSeconds : bareSeconds) += took;
        }
        ++frames;
    }
    state.counters["frame_ms"] = movingSeconds * 1000 / double(frames);
    state.counters["bare_ms"] = bareSeconds * 1000 / double(frames);
    state.counters["ratio"] = movingSeconds / bareSeconds;
}

void BM_GlideOverBareSideBySide(benchmark::State& state) { sideBySide(state, true); }
BENCHMARK(BM_GlideOverBareSideBySide)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(sivo::bench::iterations(120));

void BM_HoverOverBareSideBySide(benchmark::State& state) { sideBySide(state, false); }
BENCHMARK(BM_HoverOverBareSideBySide)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(sivo::bench::iterations(120));

}  // namespace
