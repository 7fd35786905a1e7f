#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "platform/graphics/CairoCanvas.h"
#include "platform/graphics/DeferredCanvas.h"
#include "platform/graphics/DrawingCache.h"
#include "platform/graphics/RichTextLayout.h"
#include "platform/graphics/TextLayout.h"
#include "testing/graphics/CanvasDifference.h"

namespace sivo {
namespace {

constexpr Size kSize{240, 140};

// Every kind of drawing a panel makes, its text laid out only for the drawing (gone
// once drawn, as a view's old layout is once it lays out anew).
void scene(Canvas& c) {
    c.fill(Path::rect(Rect(0, 0, kSize.width, kSize.height)), Color::dynamic({0.95, 0.95, 0.95, 1}, {0.1, 0.1, 0.1, 1}));
    c.drawShadow(Path::roundedRect(Rect(20, 12, 90, 40), 8), Color::black(0.4), 6, {0, 3});
    c.fill(Path::roundedRect(Rect(20, 12, 90, 40), 8),
           Gradient::linear(Gradient::evenStops({Color::srgb(0.9, 0.3, 0.1), Color::accent()}), {20, 12}, {110, 52}));
    c.stroke(Path::roundedRect(Rect(20, 12, 90, 40), 8), Color::secondary(), 1.5);
    c.stroke(Path::ellipse(Rect(130, 10, 40, 40)),
             Gradient::conic(Gradient::evenStops({Color::srgb(1, 0, 0), Color::srgb(0, 0, 1)}), {150, 30}, 0.3), 3);
    c.save();
    c.translate(190, 30);
    c.rotate(0.4);
    c.scale(1.5, 1.5);
    c.clip(Path::ellipse(Rect(-12, -12, 24, 24)));
    c.fill(Path::rect(Rect(-20, -20, 40, 40)),
           Gradient::radial(Gradient::evenStops({Color::white(1), Color::srgb(0.2, 0.6, 0.2)}), {0, 0}, 0, 14));
    c.restore();
    LayerStyle soft;
    soft.opacity = 0.8;
    soft.blend = BlendMode::multiply;
    soft.blurRadius = 3;
    soft.mask = Gradient::linear(Gradient::evenStops({Color::black(1), Color::clear()}), {10, 70}, {90, 70});
    c.beginLayer(soft);
    c.fill(Path::ellipse(Rect(10, 60, 80, 30)), Color::srgb(0.2, 0.3, 0.9));
    c.endLayer();
    c.fill(Path::rect(Rect(120, 70, 40, 40)), Color::srgb(0.9, 0.8, 0.1));
    c.blurBackdrop(Path::roundedRect(Rect(110, 60, 110, 60), 10), 8);
    c.fill(Path::roundedRect(Rect(110, 60, 110, 60), 10), Color::white(1, 0.35));
    c.tintedBackdrop(Path::roundedRect(Rect(60, 20, 60, 50), 12), 16,
                     {Color::white(1, 0.5), Color::srgb(0.76, 0.89, 1, 0.6)});
    Image image(4, 4, 2);
    for (int i = 0; i < 16; ++i) image.mutableData()[i] = (i % 3) ? 0xff2060c0u : 0x80804000u;
    c.drawImage(image, Rect(10, 100, 20, 20));
    c.drawTiledImage(image, Rect(40, 100, 30, 30), 0.7, BlendMode::screen);
    c.drawCached("deferred-canvas-test|dot", Rect(80, 96, 24, 24), [](Canvas& inner) {
        inner.fill(Path::ellipse(Rect(82, 98, 20, 20)), Color::srgb(1, 0.5, 0));
        inner.drawCached("deferred-canvas-test|ring", Rect(84, 100, 16, 16), [](Canvas& ring) {
            ring.stroke(Path::ellipse(Rect(86, 102, 12, 12)), Color::white(1), 1);
        });
    });
    // Pixel art between pixels, laid from the whole pixel before its place.
    c.save();
    c.translate(12.4, 132.7);
    c.drawCachedOnPixel("deferred-canvas-test|art", Rect(0, 0, 31, 5), [](Canvas& art) {
        for (int j = 0; j < 10; ++j)
            art.fill(Path::rect(Rect(j * 3.1, (j % 2) * 1.5, 1.6, 3.3)), Color::srgb(0.2, 0.9, 0.5));
    });
    c.restore();
    // Bounded by the whole pixels around a box between pixels, as a view bounds a layer.
    c.save();
    c.clipAround(Rect(170.3, 95.6, 50.5, 30.2));
    c.beginLayer(0.6);
    c.fill(Path::roundedRect(Rect(166, 92, 58, 38), 6), Color::srgb(0.3, 0.8, 0.5));
    c.endLayer();
    c.restore();
    c.beginLayer(0.9);
    auto label = std::make_unique<TextLayout>("你好 pinyin 候选", Font::system(13, FontWeight::semibold));
    c.drawText(*label, {124, 78}, Color::primary());
    c.endLayer();
}

std::unique_ptr<CairoCanvas> drawnDirectly(double scale, Appearance appearance) {
    DrawingCache::shared().clear();
    DrawingCache::blurs().clear();
    auto canvas = std::make_unique<CairoCanvas>(kSize, scale, appearance);
    scene(*canvas);
    return canvas;
}

// Replayed on another thread after the views moved on (while the main thread lays
// out text of its own), the drawing comes out pixel for pixel as drawn directly, at
// both scales and appearances, whether the cached drawings are kept yet or not.
TEST(DeferredCanvas, ReplayedOnAnotherThreadLaterGivesTheSamePixelsAsDrawingDirectly) {
    for (const double scale : {1.0, 2.0})
        for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
            SCOPED_TRACE(::testing::Message() << scale << "x, " << (appearance == Appearance::dark ? "dark" : "light"));
            const auto direct = drawnDirectly(scale, appearance);
            DeferredCanvas kept(scale, appearance);
            scene(kept);
            ASSERT_TRUE(kept.replaysOffThread());
            for (const bool cachedAlready : {false, true}) {
                if (!cachedAlready) DrawingCache::shared().clear(), DrawingCache::blurs().clear();
                CairoCanvas replayed(kSize, scale, appearance);
                std::thread painter([&] { kept.replay(replayed); });
                for (int i = 0; i < 20; ++i) EXPECT_GT(TextLayout("候选 " + std::to_string(i), Font::system(12)).size().width, 0);
                painter.join();
                EXPECT_EQ(testing::largestDifference(*direct, replayed), 0) << (cachedAlready ? "cached" : "fresh");
            }
        }
}

// Rich text is drawn from its layout as it stands, so a drawing with it is replayed
// on the loop, right away; it still comes out as drawn directly.
TEST(DeferredCanvas, RichTextKeepsTheDrawingOnTheLoop) {
    RichTextStyle link;
    link.color = Color::accent();
    link.underline = true;
    link.link = "https://example.org";
    RichParagraph paragraph;
    paragraph.runs = {{"见 ", {}}, {"词典", link}};
    const RichTextLayout rich(RichText{{paragraph}}, 120.0);
    auto draw = [&](Canvas& c) {
        c.fill(Path::rect(Rect(0, 0, kSize.width, kSize.height)), Color::white(1));
        c.drawRichText(rich, {10, 10});
    };
    CairoCanvas direct(kSize, 2, Appearance::light);
    draw(direct);
    DeferredCanvas kept(2, Appearance::light);
    draw(kept);
    EXPECT_FALSE(kept.replaysOffThread());
    CairoCanvas replayed(kSize, 2, Appearance::light);
    kept.replay(replayed);
    EXPECT_EQ(testing::largestDifference(direct, replayed), 0);
}

}  // namespace
}  // namespace sivo
