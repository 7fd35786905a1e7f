#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/graphics/CairoCanvas.h"
#include "platform/graphics/DamageCanvas.h"
#include "platform/graphics/RichTextLayout.h"
#include "platform/graphics/TextLayout.h"
#include "testing/graphics/CanvasDifference.h"

namespace sivo {
namespace {

constexpr Size kSize{300, 160};

// One frame of a small window: what each case changes between two frames.
struct Frame {
    Point square{20, 20};
    Color layerInk = Color::srgb(0.9, 0.2, 0.1);
    Color underGlass = Color::srgb(0.1, 0.6, 0.2);
    std::string cachedKey = "dot|a";
    double shadowDrop = 2;
    std::string label = "你好 pinyin";
    std::string richWords = "会议";
    Color linkInk = Color::srgb(0.1, 0.4, 0.9);
    // Small marks at opposite corners, inside layers over gradients that span the window.
    Point nearMark{6, 6}, farMark{282, 4};
};

void draw(Canvas& c, const Frame& f) {
    c.fill(Path::rect(Rect(0, 0, kSize.width, kSize.height)), Color::white(0.95));
    // Layers over the whole window, one in the other, and gradients in and
    // under them (all three kinds), each spanning the window.
    const Rect window(0, 0, kSize.width, kSize.height);
    const auto stops = Gradient::evenStops({Color::srgb(0.9, 0.5, 1, 0.5), Color::srgb(1, 0.8, 0.2, 0.4)});
    c.fill(Path::rect(window), Gradient::linear(stops, {0, 0}, {kSize.width, kSize.height}));
    LayerStyle faint;
    faint.opacity = 0.7;
    c.beginLayer(faint);
    c.fill(Path::rect(window), Gradient::radial(stops, {150, 80}, 0, 150));
    c.fill(Path::rect(Rect(f.nearMark, Size{8, 8})), Color::srgb(0.1, 0.1, 0.1));
    LayerStyle inner;
    inner.opacity = 0.8;
    inner.blend = BlendMode::multiply;
    c.beginLayer(inner);
    c.fill(Path::rect(window), Gradient::conic(stops, {150, 80}, 0.5));
    c.fill(Path::rect(Rect(f.farMark, Size{9, 9})), Color::srgb(0.7, 0.1, 0.2));
    c.endLayer();
    c.endLayer();
    c.drawShadow(Path::roundedRect(Rect(130, 10, 50, 30), 6), Color::black(0.4), 4, {0, f.shadowDrop});
    c.fill(Path::roundedRect(Rect(130, 10, 50, 30), 6), Color::white(1));
    c.fill(Path::rect(Rect(f.square, Size{16, 16})), Color::srgb(0.2, 0.3, 0.9));
    // A blurred layer (its blur spreads the change past the shape).
    LayerStyle soft;
    soft.blurRadius = 5;
    soft.blend = BlendMode::multiply;
    c.beginLayer(soft);
    c.fill(Path::ellipse(Rect(70, 100, 30, 20)), f.layerInk);
    c.endLayer();
    // A frosted glass over a fill: the glass shows what changes under it.
    c.fill(Path::rect(Rect(210, 100, 30, 30)), f.underGlass);
    c.blurBackdrop(Path::roundedRect(Rect(200, 90, 70, 50), 8), 6);
    c.fill(Path::roundedRect(Rect(200, 90, 70, 50), 8), Color::white(1, 0.3));
    c.drawCached(f.cachedKey, Rect(10, 80, 30, 30), [&](Canvas& inner) {
        inner.fill(Path::ellipse(Rect(12, 82, 26, 26)),
                   f.cachedKey == "dot|a" ? Color::srgb(1, 0.5, 0) : Color::srgb(0, 0.5, 1));
    });
    const TextLayout text(f.label, Font::system(11));
    c.drawText(text, {40, 50}, Color::black(0.8));
    RichParagraph para;
    para.runs.push_back({f.richWords + " ", RichTextStyle{}});
    RichTextStyle link;
    link.color = f.linkInk;
    link.underline = true;
    link.link = "https://example.com/";
    para.runs.push_back({"纪要", link});
    const RichTextLayout rich(RichText{{para}}, 120.0);
    c.drawRichText(rich, {150, 50});
}

using testing::largestDifference;

double coveredShare(const std::vector<Rect>& areas, double scale) {
    // Counted on a grid of device pixels, so overlaps count once.
    const int w = int(kSize.width * scale), h = int(kSize.height * scale);
    int covered = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (const Rect& a : areas)
                if (a.contains({x + 0.5, y + 0.5})) {
                    ++covered;
                    break;
                }
    return double(covered) / (w * h);
}

// The window's frame drawn again only where the two frames' marks differ comes out
// as the next frame drawn whole, and what is drawn again stays near the change.
TEST(DamageCanvas, DrawingOnlyTheChangedAreasGivesTheWholeNextFrame) {
    struct Case {
        const char* name;
        Frame next;
        double largestShare;  // of the window drawn again
    };
    Frame moved, ink, glass, cached, shadow, text;
    moved.square = {24, 22};
    ink.layerInk = Color::srgb(0.1, 0.2, 0.9);
    glass.underGlass = Color::srgb(0.8, 0.1, 0.6);
    cached.cachedKey = "dot|b";
    shadow.shadowDrop = 5;
    text.label = "你好 pinyín";
    Frame corners;  // two small changes far apart: the areas' common box is most of the window
    corners.nearMark = {7, 8};
    corners.farMark = {279, 5};
    Frame richWords, richInk;
    richWords.richWords = "录音";
    richInk.linkInk = Color::srgb(0.8, 0.2, 0.1);
    const Case cases[] = {
        {"nothing", Frame{}, 0},          {"a square moved", moved, 0.05},   {"a blurred layer", ink, 0.08},
        {"under the glass", glass, 0.16}, {"a cached drawing", cached, 0.05}, {"a shadow", shadow, 0.12},
        {"a text", text, 0.1},            {"a rich text's words", richWords, 0.1},
        {"a rich text's link colour", richInk, 0.1}, {"marks at two corners in layers", corners, 0.02},
    };
    for (double scale : {1.0, 2.0})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(int(scale)) + "x");
            CairoCanvas window(kSize, scale, Appearance::light);
            draw(window, Frame{});
            DamageCanvas before(scale, Appearance::light), after(scale, Appearance::light);
            draw(before, Frame{});
            draw(after, c.next);
            const std::vector<Rect> areas = DamageCanvas::changed(before, after);
            window.redraw(areas, [&](Canvas& canvas) { draw(canvas, c.next); });

            CairoCanvas whole(kSize, scale, Appearance::light);
            draw(whole, c.next);
            EXPECT_EQ(largestDifference(window, whole), 0);
            const double share = coveredShare(areas, scale);
            if (c.largestShare == 0)
                EXPECT_TRUE(areas.empty());
            else
                EXPECT_GT(share, 0);
            EXPECT_LE(share, c.largestShare);
        }
}

// A transform or a clip around a drawing is part of what it is: a drawing that only
// moved by its transform, or was clipped anew (even to a shape of the same extent),
// is a change on both places.
TEST(DamageCanvas, TransformsAndClipsCountAsChanges) {
    auto frame = [](double dx, double clipWidth, double corner) {
        DamageCanvas c(1, Appearance::light);
        c.save();
        c.clip(Path::roundedRect(Rect(0, 0, clipWidth, 100), corner));
        c.translate(dx, 0);
        c.fill(Path::rect(Rect(2, 2, 20, 20)), Color::black());
        c.restore();
        return c;
    };
    const DamageCanvas base = frame(0, 100, 0);
    EXPECT_TRUE(DamageCanvas::changed(base, frame(0, 100, 0)).empty());
    const auto moved = DamageCanvas::changed(base, frame(40, 100, 0));
    ASSERT_EQ(moved.size(), 2u);
    Rect both = Rect::null();
    for (const Rect& r : moved) both = both.unite(r);
    EXPECT_LE(both.minX(), 2);
    EXPECT_GE(both.maxX(), 62);
    // A clip that cuts the square in half.
    EXPECT_EQ(DamageCanvas::changed(base, frame(0, 12, 0)).size(), 2u);
    // Rounded corners that cut into the square, within the same extent.
    EXPECT_FALSE(DamageCanvas::changed(base, frame(0, 100, 12)).empty());
}

}  // namespace
}  // namespace sivo
