// The settings program's real window on a private X server, its frames timed by
// GTK's own frame clock (from its before-paint to its after-paint: the drawing
// area's draw and the window's render) while a script plays one scenario, at 1×
// and at 2× (argument: GDK_SCALE of a display opened for that scale):
// - BM_PageTurn: the keyboard stage's pages turned one after another;
// - BM_KeyHover: the pointer moving over the keys;
// - BM_SectionOpen: each section opened in turn from the hero screen;
// - BM_DeckScroll: the meeting deck turned by the wheel.
// Before each scenario the same window shows its first screen unchanged and is
// asked for frames all the same: the floor. Each case reports p50, p99 and max of
// the scenario's frames and of the floor's (in ms), and p99 over the floor's p99.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "platform/base/MainLoop.h"
#include "platform/gtk/GtkHostWindow.h"
#include "platform/ui/HostingView.h"
#include "shell/app/SivoSettingsApp.h"
#include "shell/settings/InputSection.h"
#include "shell/settings/MeetingSection.h"
#include "shell/settings/SettingsView.h"
#include "shell/stage/InputPager.h"
#include "testing/doubles/TempFolder.h"
#include "testing/meetings/SampleMeetingFolders.h"
#include "testing/x11/PrivateXServer.h"
#include "BenchSmoke.h"

namespace {

using namespace sivo;

// Frames timed per floor (a third of a second at 60 Hz), and per scenario whose
// script has no end (a second); a script with an end plays whole.
int scenarioFrames() { return bench::iterations(60); }
int floorFrames() { return bench::iterations(20); }

// The private server, the temporary home and the loop, made once for the process:
// GTK opens one display per scale and keeps it.
struct Desktop {
    testing::TempFolder home;
    std::unique_ptr<testing::PrivateXServer> x;
    GLibMainLoop loop;
    std::map<int, GdkDisplay*> displays;
    bool ready = false;

    Desktop() {
        x = std::make_unique<testing::PrivateXServer>(1280, 900);
        if (!x->running()) return;
        // As on a desktop, where a window manager runs: without one GTK looks for one
        // in every frame, a round trip to the server each frame would wait for.
        if (!std::getenv("SIVO_BENCH_NO_WM")) x->announceWindowManager("SettingsFrameBench");
        const auto meetings = home.path() / "Library" / "Sivo" / "Meetings";
        std::filesystem::create_directories(meetings);
        testing::SampleMeetingFolders::writeArchive(meetings, 14);
        ::setenv("HOME", home.path().c_str(), 1);
        ::setenv("DISPLAY", x->display().c_str(), 1);
        ::setenv("GSK_RENDERER", "cairo", 1);
        ::setenv("GDK_BACKEND", "x11", 1);
        ::unsetenv("WAYLAND_DISPLAY");
        // No session bus: nothing of the user's desktop answers.
        const std::string noBus = "unix:path=" + (home.path() / "no-bus").string();
        ::setenv("DBUS_SESSION_BUS_ADDRESS", noBus.c_str(), 1);
        ::setenv("GDK_SCALE", "1", 1);
        if (!GtkHostWindow::initialize()) return;
        displays[1] = gdk_display_get_default();
        MainLoop::setMain(&loop);
        ready = true;
    }

    // The display whose windows draw at `scale` (GDK reads GDK_SCALE as it opens one).
    GdkDisplay* display(int scale) {
        if (auto it = displays.find(scale); it != displays.end()) return it->second;
        ::setenv("GDK_SCALE", std::to_string(scale).c_str(), 1);
        GdkDisplay* d = gdk_display_open(x->display().c_str());
        ::setenv("GDK_SCALE", "1", 1);
        return displays[scale] = d;
    }

    static Desktop& shared() {
        static Desktop desktop;
        return desktop;
    }
};

// The paint phase of every frame of a window's frame clock, in milliseconds.
class FrameClockTimes {
public:
    explicit FrameClockTimes(GdkFrameClock* clock) : clock_(clock) {
        g_object_ref(clock_);
        before_ = g_signal_connect(clock_, "before-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer d) {
                                       static_cast<FrameClockTimes*>(d)->start_ = g_get_monotonic_time();
                                   }),
                                   this);
        after_ = g_signal_connect_after(clock_, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer d) {
                                            auto* self = static_cast<FrameClockTimes*>(d);
                                            if (self->start_ < 0 || !self->recording_) return;
                                            self->times_.push_back((g_get_monotonic_time() - self->start_) / 1000.0);
                                            self->start_ = -1;
                                        }),
                                        this);
    }
    ~FrameClockTimes() {
        g_signal_handler_disconnect(clock_, before_);
        g_signal_handler_disconnect(clock_, after_);
        g_object_unref(clock_);
    }
    void record(bool on) {
        recording_ = on;
        if (on) times_.clear();
    }
    const std::vector<double>& times() const { return times_; }

private:
    GdkFrameClock* clock_;
    gulong before_ = 0;
    gulong after_ = 0;
    gint64 start_ = -1;
    bool recording_ = false;
    std::vector<double> times_;
};

struct Figures {
    double p50 = 0, p99 = 0, max = 0;
};

Figures figures(std::vector<double> times) {
    if (times.empty()) return {};
    std::sort(times.begin(), times.end());
    const auto at = [&](double q) { return times[std::min(times.size() - 1, std::size_t(q * (times.size() - 1) + 0.5))]; };
    return {at(0.5), at(0.99), times.back()};
}

GtkWidget* drawingAreaIn(GtkWidget* widget) {
    if (GTK_IS_DRAWING_AREA(widget)) return widget;
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
        if (GtkWidget* found = drawingAreaIn(c)) return found;
    return nullptr;
}

// The settings window as the program opens it, on the display of one scale.
struct SettingsWindow {
    ui::HostingView host;
    std::unique_ptr<SettingsView> view;
    std::unique_ptr<GtkHostWindow> window;
    GtkWidget* toplevel = nullptr;
    GtkWidget* area = nullptr;
    std::unique_ptr<FrameClockTimes> clock;

    explicit SettingsWindow(int scale) {
        GdkDisplay* display = Desktop::shared().display(scale);
        GdkDisplayManager* manager = gdk_display_manager_get();
        GdkDisplay* previous = gdk_display_manager_get_default_display(manager);
        gdk_display_manager_set_default_display(manager, display);
        view = SivoSettingsApp::start(host);
        const SettingsTheme& theme = view->theme();
        GList* before = gtk_window_list_toplevels();
        window = std::make_unique<GtkHostWindow>(
            host, GtkHostWindow::Options{SivoSettingsApp::kTitle,
                                         SivoSettingsApp::kSceneIdentifier,
                                         {theme.windowWidth, theme.defaultHeight},
                                         {theme.windowWidth, theme.minimumHeight},
                                         true});
        GList* after = gtk_window_list_toplevels();
        for (GList* l = after; l; l = l->next)
            if (!g_list_find(before, l->data)) toplevel = GTK_WIDGET(l->data);
        g_list_free(before);
        g_list_free(after);
        window->present();
        gdk_display_manager_set_default_display(manager, previous);
        area = toplevel ? drawingAreaIn(toplevel) : nullptr;
        runUntil([&] { return toplevel && gtk_widget_get_mapped(toplevel); }, 5000);
        if (toplevel) clock = std::make_unique<FrameClockTimes>(gtk_widget_get_frame_clock(toplevel));
        settle();
    }
    bool ok() const { return clock != nullptr && area != nullptr; }

    // Runs the loop until `done` or `limitMs` passed.
    static void runUntil(const std::function<bool()>& done, int limitMs) {
        const gint64 end = g_get_monotonic_time() + gint64(limitMs) * 1000;
        while (!done() && g_get_monotonic_time() < end)
            if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(500);
    }
    // Until the animations ran out and the window drew its last frame whole (it
    // does a moment after it was last drawn in part).
    void settle() {
        runUntil([&] { return !host.isAnimating(); }, 5000);
        runUntil([] { return false; }, 450);
    }

    // Frames of the floor (the screen unchanged, redrawn on request) or of a script
    // that steps every 1/120 s: `count` of them, or fewer once `finished` says so.
    std::vector<double> frames(int count, const std::function<void()>& step,
                               const std::function<bool()>& finished = nullptr) {
        clock->record(true);
        const gint64 end = g_get_monotonic_time() + 20'000'000;
        gint64 next = 0;
        while (int(clock->times().size()) < count && !(finished && finished()) && g_get_monotonic_time() < end) {
            if (g_get_monotonic_time() >= next) {
                next = g_get_monotonic_time() + 8333;
                if (step)
                    step();
                else
                    gtk_widget_queue_draw(area);
            }
            if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(300);
        }
        clock->record(false);
        return clock->times();
    }
};

// The scenario's p99 is the figure and the floor's p99 its baseline (scripts/bench
// reads "p99_ms", "bare_p99_ms" and "ratio").
void report(benchmark::State& state, const std::vector<double>& floor, const std::vector<double>& frames) {
    const Figures f = figures(floor), s = figures(frames);
    state.counters["p99_ms"] = s.p99;
    state.counters["ms_p50"] = s.p50;
    state.counters["ms_max"] = s.max;
    state.counters["bare_p99_ms"] = f.p99;
    state.counters["floor_ms_p50"] = f.p50;
    state.counters["floor_ms_max"] = f.max;
    state.counters["ratio"] = f.p99 > 0 ? s.p99 / f.p99 : 0;
    state.counters["frames"] = double(frames.size());
}

// Runs one scenario: `prepare` brings the window to its first screen, which is the
// floor; then `step` plays the script, for the scenario's frames or, where given,
// until `finished` (a script that must play whole).
void scenario(benchmark::State& state, const std::function<void(SettingsWindow&)>& prepare,
              const std::function<void(SettingsWindow&)>& step,
              const std::function<bool(SettingsWindow&)>& finished = nullptr) {
    if (!Desktop::shared().ready) {
        state.SkipWithError("no private X server or no GTK display");
        return;
    }
    SettingsWindow w(int(state.range(0)));
    if (!w.ok()) {
        state.SkipWithError("the settings window did not open");
        return;
    }
    prepare(w);
    w.settle();
    std::vector<double> floor, frames;
    for (auto _ : state) {
        floor = w.frames(floorFrames(), nullptr);
        if (finished && !bench::smoke())
            frames = w.frames(std::numeric_limits<int>::max(), [&] { step(w); }, [&] { return finished(w); });
        else
            frames = w.frames(scenarioFrames(), [&] { step(w); });
        w.settle();
    }
    report(state, floor, frames);
}

void openSection(SettingsWindow& w, SettingsSection section) {
    if (!w.view->showingSection || w.view->activeSection != section) w.view->select(section);
}

void BM_PageTurn(benchmark::State& state) {
    int page = 0, turns = 0;
    scenario(
        state, [](SettingsWindow& w) { openSection(w, SettingsSection::input); },
        [&](SettingsWindow& w) {
            if (w.host.isAnimating() || turns == 3) return;
            ++turns;
            page = (page + 1) % 3;
            w.view->inputSection().pager().go(page);
        },
        // Every page and back to the first.
        [&](SettingsWindow& w) { return turns == 3 && !w.host.isAnimating(); });
}

void BM_KeyHover(benchmark::State& state) {
    double x = 60;
    scenario(
        state, [](SettingsWindow& w) { openSection(w, SettingsSection::input); },
        [&](SettingsWindow& w) {
            // Along the keyboard's rows, back and forth.
            x = x > 560 ? 60 : x + 5;
            const double y = w.host.frameSize().height * (x < 310 ? 0.62 : 0.75);
            w.host.handle(ui::Event::mouse(ui::Event::Type::mouseMoved, {x, y}));
        });
}

void BM_SectionOpen(benchmark::State& state) {
    const SettingsSection order[] = {SettingsSection::input, SettingsSection::meeting, SettingsSection::learn,
                                     SettingsSection::history, SettingsSection::account};
    int next = 0;
    scenario(
        state, [](SettingsWindow&) {},
        [&](SettingsWindow& w) {
            if (w.host.isAnimating()) return;
            // A section, then back to the hero screen, then the next section.
            if (w.view->showingSection)
                w.view->select(w.view->activeSection);
            else if (next < 5)
                w.view->select(order[next++]);
        },
        // Every section opened and the hero screen back.
        [&](SettingsWindow& w) { return next == 5 && !w.view->showingSection && !w.host.isAnimating(); });
}

void BM_DeckScroll(benchmark::State& state) {
    int notches = 0;
    scenario(
        state, [](SettingsWindow& w) { openSection(w, SettingsSection::meeting); },
        [&](SettingsWindow& w) {
            if (w.host.isAnimating() || notches == 4) return;
            const Size size = w.host.frameSize();
            // Two notches down, two back up.
            const double dy = (notches++ / 2) % 2 ? 1 : -1;
            w.host.handle(ui::Event::mouse(ui::Event::Type::mouseMoved, {size.width / 2, size.height * 0.6}));
            w.host.handle(ui::Event::wheel({size.width / 2, size.height * 0.6}, dy));
        },
        // The four notches played out.
        [&](SettingsWindow& w) { return notches == 4 && !w.host.isAnimating(); });
}

BENCHMARK(BM_PageTurn)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyHover)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SectionOpen)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeckScroll)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
