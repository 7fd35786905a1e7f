// The candidate window on a real X server (a private Xvfb): from a key's answer (the
// engine's page in hand) to the window's pixels on the server, i.e. layout, drawing
// by the view kit, the copy into the window and a round trip that waits for the
// server to have done it. Beside it, the bare copy: the same pixels, already drawn,
// put on the same window with the same round trip. p50 of single runs, at 1× and 2×,
// and the ratio to the bare copy at the same scale. Drawn off the loop (as the input
// method does), how long the answer holds the loop, and when its pixels land.
#include <benchmark/benchmark.h>
#include <cairo-xcb.h>
#include <cairo.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "engine/RimeEngine.h"
#include "engine/RimeSession.h"
#include "platform/base/MainLoop.h"
#include "platform/graphics/CairoCanvas.h"
#include "platform/graphics/DrawingCache.h"
#include "platform/ui/WindowServer.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11PanelHost.h"
#include "shell/candidate/CandidatePanel.h"
#include "shell/preview/CandidatePreviewScenes.h"
#include "testing/x11/PrivateXServer.h"

namespace {

namespace fs = std::filesystem;
using namespace sivo;
using Clock = std::chrono::steady_clock;

struct Display {
    std::unique_ptr<x11::X11Connection> connection;
    std::unique_ptr<x11::X11PanelHost> host;
};

struct World {
    ManualMainLoop loop;
    std::unique_ptr<ScopedMainLoop> scoped;
    std::unique_ptr<testing::PrivateXServer> xserver;
    std::unique_ptr<RimeEngine> engine;
    std::unique_ptr<RimeSession> session;
    // Two pages of "nihao", shown in turn so every run draws something new.
    RimeContextSnapshot pages[2];
    std::unique_ptr<CandidatePanel> window;
    std::map<int, Display> displays;  // by scale
    std::map<int, double> bareP50;     // ms, by scale
};

World& world() {
    static World* w = [] {
        auto* world = new World;
        world->scoped = std::make_unique<ScopedMainLoop>(world->loop);
        world->xserver = std::make_unique<testing::PrivateXServer>(1280, 800);
        if (!world->xserver->running()) std::abort();
        std::string pattern = (fs::temp_directory_path() / "sivo-panel-host-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        static fs::path home = pattern;
        // The world itself is never torn down, but its X server must not outlive the run.
        static World* const made = world;
        std::atexit([] {
            made->xserver.reset();
            std::error_code ignored;
            fs::remove_all(home, ignored);
        });
        setenv("HOME", home.c_str(), 1);
        auto created = CandidatePreviewScenes::makeEngine(home / "Library" / "Sivo" / "Rime");
        if (!created.ok()) std::abort();
        world->engine = std::move(created.value());
        world->session = world->engine->createSession();
        if (!world->session || !CandidatePreviewScenes::type(*world->session, "nihao")) std::abort();
        world->pages[0] = *world->session->snapshot();
        world->session->changePage(false);
        world->pages[1] = *world->session->snapshot();
        world->window = std::make_unique<CandidatePanel>();
        world->window->caret = Rect(300, 600, 1, 18);
        return world;
    }();
    return *w;
}

// The host at `scale`, installed (one at a time).
Display& displayAt(World& w, int scale) {
    for (auto& [s, d] : w.displays) d.host->uninstall();
    Display& d = w.displays[scale];
    if (!d.connection) {
        setenv("GDK_SCALE", std::to_string(scale).c_str(), 1);
        d.connection = x11::X11Connection::open(w.xserver->display());
        if (!d.connection) std::abort();
        d.host = std::make_unique<x11::X11PanelHost>(*d.connection);
    }
    d.host->install();
    return d;
}

void show(World& w, int page) { w.window->stage().apply(CandidatePage::from(w.pages[page]), "nihao", std::nullopt, std::nullopt); }

// The window on show with its springs settled and drawn.
Display& ready(World& w, int scale) {
    Display& d = displayAt(w, scale);
    w.window->panel().orderOut();
    show(w, 0);
    w.window->panel().orderFrontRegardless();
    w.loop.advance(3);
    w.loop.runUntilIdle();
    d.connection->sync();
    return d;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void report(benchmark::State& state, std::vector<double>& times, World& w, int scale, bool bare) {
    const double p50 = median(times);
    state.counters["p50_ms"] = p50;
    if (bare)
        w.bareP50[scale] = p50;
    else if (w.bareP50.count(scale) && w.bareP50[scale] > 0)
        state.counters["x_bare"] = p50 / w.bareP50[scale];
    const Size size = w.window->panel().frame().size;
    state.SetLabel(std::to_string(static_cast<int>(size.width)) + "x" + std::to_string(static_cast<int>(size.height)) +
                   " pt at " + std::to_string(scale) + "x");
}

// The bare copy: pixels drawn beforehand, laid on the window, the server waited for.
void BM_BareCopyToWindow(benchmark::State& state) {
    World& w = world();
    const int scale = static_cast<int>(state.range(0));
    Display& d = ready(w, scale);
    CairoCanvas drawn(w.window->panel().frame().size, scale, Appearance::light);
    w.window->panel().render(drawn);
    cairo_surface_t* target = cairo_xcb_surface_create(d.connection->connection(), d.host->windowOf(w.window->panel()),
                                                       d.connection->argbVisual(), drawn.pixelWidth(), drawn.pixelHeight());
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = Clock::now();
        cairo_t* cr = cairo_create(target);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, drawn.surface(), 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(target);
        d.connection->sync();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    cairo_surface_destroy(target);
    report(state, times, w, scale, true);
}
BENCHMARK(BM_BareCopyToWindow)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A key's answer to pixels on the server: the page laid out, the window drawn by the
// view kit and copied, the server waited for. The two pages alternate, so from the
// third run on the glass comes from the caches (its shape seen before); with `fresh`
// every run blurs and draws the glass anew, as a page of a width not seen before does.
void answerToPixels(benchmark::State& state, bool fresh) {
    World& w = world();
    const int scale = static_cast<int>(state.range(0));
    Display& d = ready(w, scale);
    std::vector<double> times;
    int page = 0;
    for (auto _ : state) {
        page = 1 - page;
        if (fresh) {
            state.PauseTiming();
            DrawingCache::blurs().clear();
            DrawingCache::shared().clear();
            state.ResumeTiming();
        }
        const auto start = Clock::now();
        show(w, page);
        d.host->drawPending();
        d.connection->sync();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        state.PauseTiming();
        w.loop.runUntilIdle();
        state.ResumeTiming();
    }
    report(state, times, w, scale, false);
}

void BM_AnswerToPixelsOnServer(benchmark::State& state) { answerToPixels(state, false); }
BENCHMARK(BM_AnswerToPixelsOnServer)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_AnswerToPixelsOnServerFreshBlurs(benchmark::State& state) { answerToPixels(state, true); }
BENCHMARK(BM_AnswerToPixelsOnServerFreshBlurs)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Off the loop: the page laid out, the views' drawing kept and handed on (what holds
// the loop, and so a key that comes in then), and separately until the pixels are on
// the server.
void BM_AnswerOffTheLoop(benchmark::State& state) {
    World& w = world();
    const int scale = static_cast<int>(state.range(0));
    Display& d = ready(w, scale);
    d.host->setDrawsOffLoop(true);
    std::vector<double> held, landed;
    int page = 0;
    for (auto _ : state) {
        page = 1 - page;
        const auto start = Clock::now();
        show(w, page);
        w.loop.runUntilIdle();
        held.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        // (The test loop's own wait would sleep through the painter's post.)
        while (d.host->isDrawing(w.window->panel())) {
            std::this_thread::yield();
            w.loop.runUntilIdle();
        }
        d.connection->sync();
        landed.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        state.PauseTiming();
        w.loop.runUntilIdle();
        state.ResumeTiming();
    }
    d.host->setDrawsOffLoop(false);
    report(state, landed, w, scale, false);
    state.counters["loop_held_p50_ms"] = median(held);
}
BENCHMARK(BM_AnswerOffTheLoop)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
