// One frame of the voice capsule at 2× while the language model's flare burns: the
// glass, the row and the aurora at its heaviest (glow with four blobs, band, boost
// and ring: four blurred, screened layers). The bare side draws the same capsule,
// glass and row, without the aurora. The side-by-side case alternates the two and
// reports the aurora frame's time, the bare frame's and their ratio; a display
// frame at 120 Hz lasts 8.3 ms, and the aurora's should stay under half of it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "platform/base/MainLoop.h"
#include "platform/graphics/CairoCanvas.h"
#include "platform/ui/WindowServer.h"
#include "shell/chrome/BloomChoreographer.h"
#include "shell/chrome/FloatingPanel.h"
#include "shell/chrome/GlassChrome.h"
#include "shell/voice/VoiceHUDPanel.h"
#include "shell/voice/VoiceHUDView.h"
#include "BenchSmoke.h"

namespace {

using namespace sivo;

struct World {
    ManualMainLoop loop;
    std::unique_ptr<ScopedMainLoop> scoped;
    std::unique_ptr<voice::VoiceHUDPanel> hud;
    BloomChoreographer bareBloom;
    std::unique_ptr<FloatingPanel> bare;
};

// The capsule without its aurora: the same glass, frame and row.
ui::ViewPtr bareCapsule(const voice::VoiceHUDModel& model, const BloomChoreographer& bloom) {
    const voice::VoiceHUDView view{&model, &bloom, {}};
    ui::FrameSpec sizing;
    sizing.height = view.theme.hudSize.height;
    sizing.minWidth = view.theme.hudSize.width;
    sizing.maxWidth = view.theme.maxWidth;
    CapsuleBloomModifier capsule;
    capsule.shown = bloom.bloomed();
    capsule.anchor = BloomAnchor::leading;
    capsule.ballDiameter = view.theme.hudSize.height;
    capsule.glassVariant = view.theme.hudGlassVariant;
    capsule.overshootSlack = view.theme.overshootSlack;
    return ui::padding(capsule.apply(ui::frame(view.status(MainLoop::main().now()), sizing)),
                       EdgeInsets::all(view.theme.panelMargin));
}

World& world() {
    static World* w = [] {
        auto* world = new World;
        world->scoped = std::make_unique<ScopedMainLoop>(world->loop);
        world->loop.advance(100);
        const Rect caret(400, 500, 1, 16);
        world->hud = std::make_unique<voice::VoiceHUDPanel>();
        world->hud->begin(caret);
        world->loop.advance(2);  // bloomed, springs at rest
        world->hud->advance(VoicePhase::transcribing);
        world->loop.advance(1);
        world->hud->advance(VoicePhase::polishing);  // the clock stays at the flare's start
        const voice::VoiceHUDView view{&world->hud->model(), &world->hud->bloom(), {}};
        if (view.intensity(MainLoop::main().now()) <= 1) std::abort();  // the boost layer must be on
        World* self = world;
        world->bare =
            std::make_unique<FloatingPanel>([self] { return bareCapsule(self->hud->model(), self->bareBloom); });
        world->bareBloom.bloomAfterShow();
        world->loop.advance(0.05);
        world->bare->showNear([self] { return bareCapsule(self->hud->model(), self->bareBloom); }, caret);
        world->loop.advance(0.0);
        return world;
    }();
    return *w;
}

void drawFrame(const Panel& panel) {
    CairoCanvas canvas(panel.frame().size, 2, Appearance::dark);
    panel.render(canvas);
    benchmark::DoNotOptimize(canvas.pixel(10, 10));
}

void BM_CapsuleFrameWithAurora(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) drawFrame(w.hud->panel().panel());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CapsuleFrameWithAurora)->Unit(benchmark::kMicrosecond);

void BM_CapsuleFrameBare(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) drawFrame(w.bare->panel());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CapsuleFrameBare)->Unit(benchmark::kMicrosecond);

// The two frames in alternating order, so that load on the machine falls on both
// alike.
void BM_AuroraOverBareSideBySide(benchmark::State& state) {
    World& w = world();
    double auroraSeconds = 0, bareSeconds = 0;
    long frames = 0;
    for (auto _ : state) {
        for (int pass = 0; pass < 2; ++pass) {
            const bool aurora = (pass == 0) == (frames % 2 == 0);
            const auto start = std::chrono::steady_clock::now();
            drawFrame(aurora ? w.hud->panel().panel() : w.bare->panel());
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            (aurora ? auroraSeconds : bareSeconds) += took;
        }
        ++frames;
    }
    state.counters["aurora_ms"] = auroraSeconds * 1000 / static_cast<double>(frames);
    state.counters["bare_ms"] = bareSeconds * 1000 / static_cast<double>(frames);
    state.counters["ratio"] = auroraSeconds / bareSeconds;
}
BENCHMARK(BM_AuroraOverBareSideBySide)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(sivo::bench::iterations(400));

}  // namespace
