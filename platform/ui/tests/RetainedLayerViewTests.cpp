#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "platform/base/MainLoop.h"
#include "platform/graphics/CairoCanvas.h"
#include "platform/graphics/DrawingCache.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/RetainedLayerView.h"
#include "platform/ui/ViewKit.h"
#include "testing/graphics/CanvasDifference.h"

namespace sivo::ui {
namespace {

constexpr Size kWindow{220, 120};

using testing::largestDifference;

// A screen sliding over a backdrop: a card with a shadow, a label and (in some
// frames) a frosted glass that shows the backdrop and the card under it, turned and
// clipped, with a rim and a label over it (the glass in a layer of its own in some).
struct Frame {
    double dx = 0;
    Color card = Color::srgb(0.2, 0.4, 0.9);
    bool glass = false;
    bool glassInLayer = false;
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
        if (!f.glass) return;
        c.save();
        c.translate(55, 75);
        c.rotate(0.1);
        c.clip(Path::roundedRect(Rect(-47, -22, 94, 44), 8));
        if (f.glassInLayer) c.beginLayer(0.8);
        c.blurBackdrop(Path::roundedRect(Rect(-45, -20, 90, 40), 6), 8);
        if (f.glassInLayer) c.endLayer();
        c.stroke(Path::roundedRect(Rect(-44.5, -19.5, 89, 39), 5.5), Color::white(0.7), 1);
        c.restore();
        c.drawText(TextLayout("上", Font::system(12)), {40, 66}, Color::black(0.8));
    });
    return zstack({backdrop, offset(retainedLayer(frame(content, FrameSpec::fixed(120, 100)), kept),
                                    Animated::fixed(f.dx), Animated::fixed(0))},
                  Alignment::topLeading());
}

// A kept layer laid down again as its screen slides draws what drawing the screen
// whole draws, and it never shows a stale image: a card that changed, or a glass
// over a backdrop that changed, is drawn anew. A screen with a glass keeps what lies
// under and over the glass, and blurs the backdrop anew; a glass in a layer of the
// screen's own is drawn as it is.
TEST(RetainedLayerView, AMovingLayerDrawsAsTheScreenDrawnWhole) {
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    Frame recoloured, glass, glassOverNew, glassInLayer;
    recoloured.card = Color::srgb(0.9, 0.1, 0.3);
    glass.glass = true;
    glassOverNew.glass = true;
    glassOverNew.backdrop = Color::srgb(0.1, 0.7, 0.3);
    glassInLayer.glass = true;
    glassInLayer.glassInLayer = true;
    struct Case {
        const char* name;
        Frame first, later;
        bool keeps;
    };
    const Case cases[] = {
        {"the same screen", Frame{}, Frame{}, true},
        {"a card recoloured", Frame{}, recoloured, true},
        {"the same screen with a glass", glass, glass, true},
        {"a glass whose backdrop changed", glass, glassOverNew, true},
        {"a glass in a layer", glassInLayer, glassInLayer, false},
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
            if (c.keeps)
                EXPECT_GT(cairo_detail::drawingCacheUse().entries, 0u) << "nothing was kept";
            else
                EXPECT_EQ(cairo_detail::drawingCacheUse().entries, 0u) << "a glass in a layer was kept";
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

// A layer drawn ahead where it will stand (settled, then prepared, on a canvas of
// the window's pixel scale) lays its image down the first time it shows, drawing
// what the screen drawn whole draws; a content that changed meanwhile is drawn
// anew. A content whose drawing settles once drawn (a part kept as an image after
// its first drawing) is prepared as it will draw by then.
TEST(RetainedLayerView, ALayerDrawnAheadShowsItsImageAtOnce) {
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    struct Case {
        const char* name;
        bool settlesOnceDrawn;
        Color shown;  // the card's colour when it first shows
        bool drawnAtFirstShowing;
    };
    const Color prepared = Color::srgb(0.2, 0.4, 0.9);
    const Case cases[] = {
        {"the same content", false, prepared, false},
        {"a content that settles once drawn", true, prepared, false},
        {"a content changed since", false, Color::srgb(0.9, 0.1, 0.3), true},
    };
    for (double scale : {1.0, 2.0})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(int(scale)) + "x");
            cairo_detail::clearDrawingCache();
            // Drawings of the content on pixel canvases, and whether it settled.
            auto pixelDraws = std::make_shared<int>(0);
            auto settled = std::make_shared<bool>(!c.settlesOnceDrawn);
            auto layer = [&](Color card, bool kept) {
                auto content = canvas([card, pixelDraws, settled](Canvas& canvas, Size) {
                    const bool pixels = dynamic_cast<CairoCanvas*>(&canvas) != nullptr;
                    if (pixels) ++*pixelDraws;
                    if (*settled) {
                        canvas.fill(Path::roundedRect(Rect(10, 10, 80, 50), 8), card);
                    } else {
                        // The same card in two halves until first drawn on pixels.
                        canvas.fill(Path::rect(Rect(10, 10, 80, 25)), card);
                        canvas.fill(Path::rect(Rect(10, 35, 80, 25)), card);
                        if (pixels) *settled = true;
                    }
                    canvas.drawText(TextLayout("你好 sivo", Font::system(12)), {16, 20}, Color::white(1));
                });
                return retainedLayer(frame(content, FrameSpec::fixed(120, 100)), kept);
            };
            // Where it stands in the window: 30.5 points down.
            auto window = [](ViewPtr layer) {
                auto backdrop = canvas([](Canvas& c, Size s) {
                    c.fill(Path::rect(Rect(0, 0, s.width, s.height)), Color::white(0.9));
                });
                return zstack({backdrop, padding(layer, EdgeInsets{30.5, 0, 0, 0})}, Alignment::topLeading());
            };
            {
                const ViewPtr ahead = layer(prepared, true);
                HostingView offscreen;
                offscreen.setFrameSize(kWindow);
                offscreen.setRootView(window(ahead));
                CairoCanvas canvas({1, 1}, scale, Appearance::light);
                const auto& view = static_cast<const RetainedLayerView&>(*ahead);
                for (int i = 0; i < 3 && !view.settle(canvas); ++i) {
                }
                view.prepare(canvas);
            }
            *pixelDraws = 0;
            HostingView shown, whole;
            shown.setFrameSize(kWindow);
            whole.setFrameSize(kWindow);
            shown.setRootView(window(layer(c.shown, true)));
            CairoCanvas first(kWindow, scale, Appearance::light);
            shown.draw(first);
            EXPECT_EQ(*pixelDraws > 0, c.drawnAtFirstShowing);
            whole.setRootView(window(layer(c.shown, false)));
            CairoCanvas expected(kWindow, scale, Appearance::light);
            whole.draw(expected);
            EXPECT_LE(largestDifference(first, expected), 2.0 / 255);
        }
}

}  // namespace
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

}  // namespace sivo::ui
