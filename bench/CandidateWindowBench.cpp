// The candidate window's cost against the engine's: laying out and drawing a
// 6-candidate strip and a 40-candidate grid from what the real engine composes for
// "nihao" on the seed schema, next to one key through the engine in the same run.
// The strip's layout should stay well under a key's time, and a full repaint of the
// strip at 2× within a few milliseconds.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "engine/RimeEngine.h"
#include "engine/RimeSession.h"
#include "platform/base/MainLoop.h"
#include "platform/graphics/CairoCanvas.h"
#include "platform/graphics/DrawingCache.h"
#include "platform/ui/WindowServer.h"
#include "shell/candidate/CandidatePanel.h"
#include "shell/candidate/CandidateTextCache.h"
#include "shell/preview/CandidatePreviewScenes.h"

namespace {

namespace fs = std::filesystem;
using namespace sivo;

constexpr int kBackSpace = 0xff08;

struct World {
    ManualMainLoop loop;
    std::unique_ptr<ScopedMainLoop> scoped;
    std::unique_ptr<RimeEngine> engine;
    std::unique_ptr<RimeSession> session;
    RimeContextSnapshot strip;
    CandidateScrollData grid;
    std::unique_ptr<CandidatePanel> window;
};

// One engine and one window per process, on a copy of the bundled seed in a
// temporary home.
World& world() {
    static World* w = [] {
        auto* world = new World;
        world->scoped = std::make_unique<ScopedMainLoop>(world->loop);
        std::string pattern = (fs::temp_directory_path() / "sivo-candidate-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        static fs::path home = pattern;
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(home, ignored);
        });
        setenv("HOME", home.c_str(), 1);
        auto created = CandidatePreviewScenes::makeEngine(home / "Library" / "Sivo" / "Rime");
        if (!created.ok()) std::abort();
        world->engine = std::move(created.value());
        world->session = world->engine->createSession();
        if (!world->session || !CandidatePreviewScenes::type(*world->session, "nihao")) std::abort();
        auto snapshot = world->session->snapshot();
        if (!snapshot || snapshot->candidates.size() != 6) std::abort();
        world->strip = *snapshot;
        // 40 candidates in rows of the page size.
        world->grid.columns = CandidateScrollData::columnsFor(*snapshot, snapshot->pageSize);
        auto candidates = world->session->candidates(40);
        world->grid.rows = CandidateScrollData::pack(candidates, world->grid.columns, CandidateTheme());
        world->grid.highlightedGlobal = 7;
        world->grid.currentRow = world->grid.rowIndexContaining(7).value_or(0);
        world->window = std::make_unique<CandidatePanel>();
        world->window->caret = Rect(300, 600, 1, 18);
        return world;
    }();
    return *w;
}

void show(World& w, const std::optional<CandidateScrollData>& grid) {
    w.window->stage().apply(CandidatePage::from(w.strip), "nihao", std::nullopt, grid);
}

// Shows the window and lets every spring settle, so an apply only lays out.
void settleOn(World& w, const std::optional<CandidateScrollData>& grid) {
    w.window->stage().prepareForHide();
    w.window->panel().orderOut();
    show(w, grid);
    w.window->panel().orderFrontRegardless();
    w.loop.advance(3);
}

void BM_EngineKey(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        benchmark::DoNotOptimize(w.session->processKey('n', 0));
        benchmark::DoNotOptimize(w.session->snapshot());
        benchmark::DoNotOptimize(w.session->processKey(kBackSpace, 0));
        benchmark::DoNotOptimize(w.session->snapshot());
    }
    state.SetItemsProcessed(state.iterations() * 2);
    state.SetLabel("per item: one key and its snapshot");
}
BENCHMARK(BM_EngineKey)->Unit(benchmark::kMicrosecond);

void BM_StripLayout(benchmark::State& state) {
    World& w = world();
    settleOn(w, std::nullopt);
    for (auto _ : state) show(w, std::nullopt);
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("6 candidates");
}
BENCHMARK(BM_StripLayout)->Unit(benchmark::kMicrosecond);

// A Han character of the common block, a different one for each n.
std::string hanCharacter(std::int64_t n) {
    const auto cp = static_cast<char32_t>(0x4E00 + n % 0x4000);
    std::string s;
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
    return s;
}

// Typing: every refresh brings six candidates never shown before (their texts are
// shaped anew; the labels and arrows are not).
void BM_StripLayoutNewTexts(benchmark::State& state) {
    World& w = world();
    settleOn(w, std::nullopt);
    const RimeContextSnapshot original = w.strip;
    std::int64_t n = 0;
    for (auto _ : state) {
        for (auto& c : w.strip.candidates) c.text = original.candidates[0].text + hanCharacter(n++);
        show(w, std::nullopt);
    }
    w.strip = original;
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("6 candidates");
}
BENCHMARK(BM_StripLayoutNewTexts)->Unit(benchmark::kMicrosecond);

void BM_GridLayout(benchmark::State& state) {
    World& w = world();
    settleOn(w, w.grid);
    for (auto _ : state) show(w, w.grid);
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("40 candidates");
}
BENCHMARK(BM_GridLayout)->Unit(benchmark::kMicrosecond);

void BM_GridLayoutNewTexts(benchmark::State& state) {
    World& w = world();
    settleOn(w, w.grid);
    for (auto _ : state) {
        CandidateTextCache::clear();
        show(w, w.grid);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("40 candidates");
}
BENCHMARK(BM_GridLayoutNewTexts)->Unit(benchmark::kMicrosecond);

void BM_GridPack(benchmark::State& state) {
    World& w = world();
    auto candidates = w.session->candidates(40);
    const CandidateTheme theme;
    for (auto _ : state) {
        CandidateTextCache::clear();
        benchmark::DoNotOptimize(CandidateScrollData::pack(candidates, 6, theme));
    }
    state.SetLabel("40 candidates, texts shaped anew");
}
BENCHMARK(BM_GridPack)->Unit(benchmark::kMicrosecond);

// A full repaint of the window's pixels (glass with its blur and shadow, text).
// `fresh`: the window's kept drawings are dropped before each, as for a glass of a
// shape not drawn before (the blurs' own caches stay, as they would for a shape
// whose pixels were blurred before).
void repaint(benchmark::State& state, const std::optional<CandidateScrollData>& grid, bool fresh = false) {
    World& w = world();
    settleOn(w, grid);
    const double scale = static_cast<double>(state.range(0));
    const Size size = w.window->panel().frame().size;
    for (auto _ : state) {
        if (fresh) DrawingCache::shared().clear();
        CairoCanvas canvas(size, scale, Appearance::light);
        w.window->panel().render(canvas);
        benchmark::DoNotOptimize(canvas.pixel(0, 0));
    }
    state.SetLabel(std::to_string(static_cast<int>(size.width)) + "x" + std::to_string(static_cast<int>(size.height)) +
                   " pt at " + std::to_string(static_cast<int>(scale)) + "x");
}

void BM_StripRepaint(benchmark::State& state) { repaint(state, std::nullopt); }
BENCHMARK(BM_StripRepaint)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_GridRepaint(benchmark::State& state) { repaint(state, world().grid); }
BENCHMARK(BM_GridRepaint)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_StripRepaintNothingKept(benchmark::State& state) { repaint(state, std::nullopt, true); }
BENCHMARK(BM_StripRepaintNothingKept)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_GridRepaintNothingKept(benchmark::State& state) { repaint(state, world().grid, true); }
BENCHMARK(BM_GridRepaintNothingKept)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
