#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/base/MainLoop.h"
#include "platform/graphics/CairoCanvas.h"
#include "platform/graphics/DrawingCache.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/ViewKit.h"
#include "testing/graphics/CanvasDifference.h"

namespace sivo::ui {
namespace {

constexpr Size kWindow{220, 120};

using testing::largestDifference;

// A screen sliding over a backdrop: a card with a shadow, a label and (in some
// frames) a frosted glass that shows the backdrop under it.
struct Frame {
    double dx = 0;
    Color card = Color::srgb(0.2, 0.4, 0.9);
    bool glass = false;
    Color backdrop = Color::srgb(0.9, 0.8, 0.2);
};

ViewPtr window(const Frame& f, bool kept) {
    auto backdrop = canvas([f](Canvas& c, Size s) {
        c.fill(Path::rect(Rect(0, 0, s.width, s.height)), Color::white(0.9));
        c.fill(Path::rect(Rect(0, 60, s.width, 30)), f.backdrop);
    });
    auto content = canvas([f](Canvas& c, Size) {
        c.drawShadow(Path::roundedRect(Rect(10, 10, 80, 50), 8), Color::black(0.3), 6, {0, 2});
        c.fill(Path::roundedRect(Rect(10, 10, 80, 50), 8), f.card);
        c.drawText(TextLayout("你好 sivo", Font::system(12)), {16, 20}, Color::white(1));
        if (f.glass) c.blurBackdrop(Path::roundedRect(Rect(10, 55, 90, 40), 6), 8);
    });
    return zstack({backdrop, offset(retainedLayer(frame(content, FrameSpec::fixed(120, 100)), kept),
                                    Animated::fixed(f.dx), Animated::fixed(0))},
                  Alignment::topLeading());
}

// A kept layer laid down again as its screen slides draws what drawing the screen
// whole draws, and it never shows a stale image: a card that changed, or a glass
// over a backdrop that changed, is drawn anew.
TEST(RetainedLayerView, AMovingLayerDrawsAsTheScreenDrawnWhole) {
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    Frame recoloured, glass, glassOverNew;
    recoloured.card = Color::srgb(0.9, 0.1, 0.3);
    glass.glass = true;
    glassOverNew.glass = true;
    glassOverNew.backdrop = Color::srgb(0.1, 0.7, 0.3);
    struct Case {
        const char* name;
        Frame first, later;
    };
    const Case cases[] = {
        {"the same screen", Frame{}, Frame{}},
        {"a card recoloured", Frame{}, recoloured},
        {"a glass whose backdrop changed", glass, glassOverNew},
    };
    for (double scale : {1.0, 2.0})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(int(scale)) + "x");
            cairo_detail::clearDrawingCache();
            HostingView kept, whole;
            kept.setFrameSize(kWindow);
            whole.setFrameSize(kWindow);
            // Three frames of the same screen on its way (a quarter pixel apart at
            // most, as kept images are placed), then the later screen on.
            for (double dx : {0.0, 10.5, 31.25, 40.0, 52.75}) {
                Frame f = dx < 40 ? c.first : c.later;
                f.dx = dx;
                kept.setRootView(window(f, true));
                whole.setRootView(window(f, false));
                CairoCanvas a(kWindow, scale, Appearance::light), b(kWindow, scale, Appearance::light);
                kept.draw(a);
                whole.draw(b);
                EXPECT_LE(largestDifference(a, b), 2.0 / 255) << "dx " << dx;
            }
            if (&c == &cases[0]) {
                EXPECT_GT(cairo_detail::drawingCacheUse().entries, 0u) << "nothing was kept";
            }
        }
}

// A layer kept once it stands still finds what its content keeps of its own (drawn
// in place before, on the same pixel phase) instead of drawing it again.
TEST(RetainedLayerView, AKeptLayerReusesItsContentsKeptDrawings) {
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(std::to_string(int(scale)) + "x");
        cairo_detail::clearDrawingCache();
        auto screen = [](bool kept) {
            auto content = canvas([](Canvas& c, Size) {
                c.fill(Path::rect(Rect(10.4, 10.4, 30, 30)), Color::srgb(0.2, 0.4, 0.9));
                c.drawCached("inner", Rect(20.3, 20.3, 50, 20), [](Canvas& inner) {
                    inner.fill(Path::roundedRect(Rect(20.3, 20.3, 50, 20), 6), Color::srgb(0.9, 0.3, 0.2));
                });
            });
            return retainedLayer(frame(content, FrameSpec::fixed(120, 100)), kept);
        };
        HostingView host;
        host.setFrameSize(kWindow);
        host.setRootView(screen(false));
        CairoCanvas inPlace(kWindow, scale, Appearance::light);
        host.draw(inPlace);
        const std::size_t before = cairo_detail::drawingCacheUse().entries;
        // Drawn as it is the first time, kept the second.
        host.setRootView(screen(true));
        CairoCanvas first(kWindow, scale, Appearance::light);
        host.draw(first);
        host.setRootView(screen(true));
        CairoCanvas kept(kWindow, scale, Appearance::light);
        host.draw(kept);
        EXPECT_EQ(cairo_detail::drawingCacheUse().entries, before + 1) << "only the layer's own image is new";
        EXPECT_LE(largestDifference(inPlace, kept), 2.0 / 255);
    }
}

// A still layer drawn with the whole window (as the window is drawn afresh once it
// stood still) keeps its image then: the next frame that draws a part of it lays
// that part down instead of drawing all of it into a new image. Content that
// changed meanwhile is drawn anew.
TEST(RetainedLayerView, AStillLayerDrawnWholeIsLaidDownByTheFramesThatFollow) {
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    struct Case {
        const char* name;
        Color later;
        int drawingsAfter;  // of the content, in the partial frame
    };
    const Color blue = Color::srgb(0.2, 0.4, 0.9);
    const Case cases[] = {
        {"the same content", blue, 0},
        {"recoloured content", Color::srgb(0.9, 0.1, 0.3), 1},
    };
    for (double scale : {1.0, 2.0})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(int(scale)) + "x");
            cairo_detail::clearDrawingCache();
            int drawings = 0;
            auto screen = [&drawings](Color card, bool kept) {
                auto content = canvas([card, &drawings](Canvas& canvas, Size) {
                    if (dynamic_cast<CairoCanvas*>(&canvas)) ++drawings;
                    canvas.drawShadow(Path::roundedRect(Rect(10, 10, 80, 50), 8), Color::black(0.3), 6, {0, 2});
                    canvas.fill(Path::roundedRect(Rect(10, 10, 80, 50), 8), card);
                });
                return zstack({canvas([](Canvas& canvas, Size s) {
                                   canvas.fill(Path::rect(Rect(0, 0, s.width, s.height)), Color::white(0.9));
                               }),
                               offset(retainedLayer(frame(content, FrameSpec::fixed(120, 100)), kept),
                                      Animated::fixed(30), Animated::fixed(5))},
                              Alignment::topLeading());
            };
            HostingView host;
            host.setFrameSize(kWindow);
            host.setRootView(screen(blue, true));
            CairoCanvas window(kWindow, scale, Appearance::light);
            host.draw(window);
            EXPECT_EQ(drawings, 1);
            EXPECT_EQ(DrawingCache::shared().count("retainedLayer|"), 1u) << "the still layer was not kept";
            // A part of the layer (and of the window) changed: drawn again there alone.
            host.setRootView(screen(c.later, true));
            drawings = 0;
            window.redraw({Rect(50 * scale, 30 * scale, 30 * scale, 20 * scale)}, [&](Canvas& canvas) { host.draw(canvas); });
            EXPECT_EQ(drawings, c.drawingsAfter);
            // What the window shows there is what drawing it whole shows.
            HostingView whole;
            whole.setFrameSize(kWindow);
            whole.setRootView(screen(c.later, false));
            CairoCanvas expected(kWindow, scale, Appearance::light);
            whole.draw(expected);
            if (c.drawingsAfter == 0) {
                EXPECT_LE(largestDifference(window, expected), 2.0 / 255);
            }
        }
}

}  // namespace
}  // namespace sivo::ui
