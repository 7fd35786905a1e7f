#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/MainLoop.h"
#include "platform/graphics/CairoCanvas.h"
#include "platform/graphics/DamageCanvas.h"
#include "platform/gtk/GtkHostWindow.h"
#include "platform/ui/CanvasView.h"
#include "platform/ui/HostingView.h"
#include "testing/doubles/ScopedEnv.h"
#include "testing/x11/PrivateXServer.h"

namespace sivo {
namespace {

constexpr int kWidth = 320, kHeight = 256;
// Rows of the window under GTK's window buttons.
constexpr int kTop = 64;
// Cells that do not line up with the window's tiles of 64 points.
constexpr int kCellWidth = 40, kCellHeight = 32;
constexpr int kColumns = kWidth / kCellWidth, kRows = kHeight / kCellHeight;

// A window of coloured cells on a private X server, drawn through GTK's Cairo
// renderer at 1x and at 2x.
class GtkHostWindowTest : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() {
        // Room for the window at 2x.
        xserver = new testing::PrivateXServer(800, 600);
        if (!xserver->running()) return;
        ::setenv("DISPLAY", xserver->display().c_str(), 1);
        // Drawn by Cairo, and GL never set up: Mesa's driver keeps an allocation
        // LeakSanitizer cannot trace, reported at exit in a sanitizer build.
        ::setenv("GSK_RENDERER", "cairo", 1);
        ::setenv("GDK_DEBUG", "gl-disable", 1);
        ::setenv("GDK_BACKEND", "x11", 1);
        ::setenv("GDK_SCALE", "1", 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ready = GtkHostWindow::initialize();
        if (ready) MainLoop::setMain(&loop);
    }
    // The display whose windows draw at `scale` (GDK reads GDK_SCALE as it opens one).
    static GdkDisplay* display(int scale) {
        if (scale == 1) return gdk_display_get_default();
        static GdkDisplay* twice = nullptr;
        if (!twice) {
            testing::ScopedEnv at2x("GDK_SCALE", "2");
            twice = gdk_display_open(xserver->display().c_str());
        }
        return twice;
    }
    static void TearDownTestSuite() {
        delete xserver;
        xserver = nullptr;
    }

    void SetUp() override {
        if (!ready) GTEST_SKIP() << "no private X server or no GTK display";
        scale = GetParam();
        cells.assign(std::size_t(kColumns * kRows), 0);
        host.setRootView(ui::canvas(
            [this](Canvas& canvas, Size) {
                for (int r = 0; r < kRows; ++r)
                    for (int c = 0; c < kColumns; ++c) {
                        const int cell = r * kColumns + c;
                        // A shade the frames' comparison does not see: only a whole drawing shows it.
                        const bool unseen = cell == unseenCell && !dynamic_cast<DamageCanvas*>(&canvas);
                        const int shade = unseen ? unseenShade : cells[std::size_t(cell)];
                        canvas.fill(Path::rect({double(c * kCellWidth), double(r * kCellHeight), double(kCellWidth),
                                                double(kCellHeight)}),
                                    Color::srgb((shade * 37 % 256) / 255.0, (shade * 91 % 256) / 255.0,
                                                (c * 29 + r * 13) % 256 / 255.0));
                    }
            },
            {double(kWidth), double(kHeight)}));
        GdkDisplay* on = display(scale);
        ASSERT_TRUE(on) << "no display at " << scale << "x";
        GdkDisplayManager* manager = gdk_display_manager_get();
        GdkDisplay* previous = gdk_display_manager_get_default_display(manager);
        gdk_display_manager_set_default_display(manager, on);
        window = std::make_unique<GtkHostWindow>(
            host, GtkHostWindow::Options{
                      "Cells", "cells", {double(kWidth), double(kHeight)}, {double(kWidth), double(kHeight)}, true});
        window->present();
        gdk_display_manager_set_default_display(manager, previous);
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* l = toplevels; l; l = l->next)
            if (gtk_widget_get_visible(GTK_WIDGET(l->data))) toplevel = GTK_WIDGET(l->data);
        g_list_free(toplevels);
        settle(600);
        ASSERT_TRUE(toplevel && gtk_widget_get_frame_clock(toplevel));
        paintHandler = g_signal_connect_after(
            gtk_widget_get_frame_clock(toplevel), "after-paint",
            G_CALLBACK(+[](GdkFrameClock*, gpointer count) { ++*static_cast<int*>(count); }), &paints);
    }
    void TearDown() override {
        if (!window) return;
        if (paintHandler) g_signal_handler_disconnect(gtk_widget_get_frame_clock(toplevel), paintHandler);
        window->close();
        window.reset();
        settle(100);
    }

    static void settle(int ms) {
        const gint64 end = g_get_monotonic_time() + gint64(ms) * 1000;
        while (g_get_monotonic_time() < end)
            if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }

    void recolour(const std::vector<int>& which, int shade) {
        for (int i : which) cells[std::size_t(i)] = shade;
        host.setNeedsDisplay();
        // The frame painted after the change, well before the window counts as resting.
        const int target = paints + 1;
        const gint64 end = g_get_monotonic_time() + 2'000'000;
        while (paints < target && g_get_monotonic_time() < end)
            if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
        settle(20);
    }

    // How far the window on screen is from the views' drawing, below the window
    // buttons GTK lays over the top corner.
    int largestDifference() {
        CairoCanvas drawn({double(kWidth), double(kHeight)}, scale, Appearance::light);
        host.draw(drawn);
        const Image whole = drawn.image();
        const int width = kWidth * scale, top = kTop * scale, height = kHeight * scale - top;
        Image below(width, height);
        for (int y = 0; y < height; ++y)
            std::memcpy(below.mutableData() + std::ptrdiff_t(y) * width,
                        whole.data() + std::ptrdiff_t(top + y) * (whole.stride() / 4), std::size_t(width) * 4);
        return testing::difference(below, xserver->capture(0, top, width, height)).largest;
    }

    static inline testing::PrivateXServer* xserver = nullptr;
    static inline GLibMainLoop loop;
    static inline bool ready = false;
    int scale = 1;  // the test's
    ui::HostingView host;
    std::vector<int> cells;
    int unseenCell = -1, unseenShade = 0;
    std::unique_ptr<GtkHostWindow> window;
    GtkWidget* toplevel = nullptr;
    gulong paintHandler = 0;
    int paints = 0;
};

std::vector<int> range(int from, int to) {
    std::vector<int> v;
    for (int i = from; i < to; ++i) v.push_back(i);
    return v;
}

// Frames that change most of the window, a few cells, or nothing while the window
// rests (when it is drawn whole again): whatever GTK keeps from the frames before,
// the screen shows the latest drawing.
TEST_P(GtkHostWindowTest, TheScreenShowsTheLatestDrawingAfterLargeSmallAndRestingFrames) {
    ASSERT_LE(largestDifference(), 2) << "first frame";
    const struct Step {
        const char* what;
        std::vector<int> cells;
        int restMs;
    } steps[] = {
        {"most of the window", range(0, kColumns * kRows - 10), 0},
        {"one cell over it", {25}, 0},
        {"a few cells across tiles", {10, 11, 18, 19, 27}, 0},
        {"the same cells again after a rest", {10, 11, 18, 19, 27}, 500},
        {"one cell after a rest", {33}, 500},
        {"the whole window", range(0, kColumns * kRows), 0},
        {"a row of cells", range(2 * kColumns, 3 * kColumns), 0},
    };
    int shade = 1;
    for (const Step& step : steps) {
        if (step.restMs) settle(step.restMs);
        recolour(step.cells, ++shade);
        EXPECT_LE(largestDifference(), 2) << step.what;
    }
}

// The window is drawn whole once it has been still for a moment (parts drawn again
// may round a level apart); a change that comes in the frame the whole drawing falls
// due in is drawn in part as any other, and the whole drawing waits for the next rest.
TEST_P(GtkHostWindowTest, TheWholeDrawingWaitsForAFrameWithoutChanges) {
    unseenCell = 20, unseenShade = 40;
    recolour({30}, 3);
    ASSERT_GT(largestDifference(), 2) << "a frame drawn in part leaves the unseen shade out";
    // The next frame is the one the whole drawing falls due in; a change comes with it.
    struct Hook {
        std::function<void()> change;
        bool fired = false;
    } hook{[this] {
        cells[31] = 5;
        host.setNeedsDisplay();
    }};
    GdkFrameClock* clock = gtk_widget_get_frame_clock(toplevel);
    const gulong before = g_signal_connect(clock, "before-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                                               auto* h = static_cast<Hook*>(data);
                                               if (h->fired) return;
                                               h->fired = true;
                                               h->change();
                                           }),
                                           &hook);
    const int target = paints + 1;
    const gint64 end = g_get_monotonic_time() + 3'000'000;
    while (paints < target && g_get_monotonic_time() < end)
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    g_signal_handler_disconnect(clock, before);
    ASSERT_TRUE(hook.fired);
    settle(20);
    const Image shown = xserver->capture(0, 0, kWidth * scale, kHeight * scale);
    CairoCanvas drawn({double(kWidth), double(kHeight)}, scale, Appearance::light);
    host.draw(drawn);
    const Image whole = drawn.image();
    // A cell's middle pixel, without alpha (the screen's is opaque).
    const auto middle = [this](const Image& image, int cell) {
        const int x = ((cell % kColumns) * kCellWidth + kCellWidth / 2) * scale;
        const int y = ((cell / kColumns) * kCellHeight + kCellHeight / 2) * scale;
        return image.data()[std::size_t(y) * std::size_t(image.stride() / 4) + std::size_t(x)] & 0xffffffu;
    };
    const auto at = [&](int cell) { return middle(shown, cell); };
    const auto wanted = [&](int cell) { return middle(whole, cell); };
    EXPECT_EQ(at(31), wanted(31)) << "the change is on screen";
    EXPECT_NE(at(20), wanted(20)) << "the frame with the change is drawn in part";
    settle(600);
    EXPECT_LE(largestDifference(), 2) << "still again, the window is drawn whole";
}

INSTANTIATE_TEST_SUITE_P(Scales, GtkHostWindowTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "x"; });

}  // namespace
}  // namespace sivo
