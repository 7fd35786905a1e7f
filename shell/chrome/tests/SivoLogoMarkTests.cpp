#include <gtest/gtest.h>

#include "platform/base/MainLoop.h"
#include "platform/graphics/RecordingCanvas.h"
#include "platform/ui/ViewKit.h"
#include "shell/chrome/SivoLogoMark.h"

namespace sivo {
namespace {

using Op = Path::Op;

Path moveLine(Point a, Point b) {
    Path p;
    p.moveTo(a);
    p.lineTo(b);
    return p;
}

TEST(SivoLogoArtParser, ReadsItsExamples) {
    const Path twoPoints = moveLine({1, 2}, {3, 4});
    const struct {
        const char* data;
        Path expected;
    } same[] = {
        {"M1 2L3 4", twoPoints},
        {"M1,2 L3,4", twoPoints},
        {"M1 2 3 4", twoPoints},  // numbers after a move continue as lines
        {"M1-2L3-4", moveLine({1, -2}, {3, -4})},
        {"M0 0L1 2 3 4",
         [] {
             Path p = moveLine({0, 0}, {1, 2});
             p.lineTo({3, 4});
             return p;
         }()},
        {"M1 2H7V9",
         [] {
             Path p = moveLine({1, 2}, {7, 2});
             p.lineTo({7, 9});
             return p;
         }()},
        {"H5", moveLine({5, 0}, {5, 0})},  // no current point: y is 0
    };
    for (const auto& c : same) EXPECT_EQ(SivoLogoArt::path(c.data), c.expected) << c.data;

    // A close keeps the command: what follows draws lines.
    const Path closed = SivoLogoArt::path("M1 2 Z 5 6");
    ASSERT_EQ(closed.elements().size(), 3u);
    EXPECT_EQ(closed.elements()[1].op, Op::close);
    EXPECT_EQ(closed.elements()[2].op, Op::line);
    EXPECT_EQ(closed.elements()[2].p, (Point{5, 6}));

    // Relative commands are not understood: their numbers stay pending.
    const Path relative = SivoLogoArt::path("M1 2 l3 4");
    ASSERT_EQ(relative.elements().size(), 1u);
    EXPECT_EQ(relative.elements()[0].op, Op::move);

    // A number that does not parse counts as 0.
    Path zeroX;
    zeroX.moveTo({0, 2});
    EXPECT_EQ(SivoLogoArt::path("M1.5.5 2"), zeroX);

    const Path curve = SivoLogoArt::path("M0 0C1 2 3 4 5 6");
    ASSERT_EQ(curve.elements().size(), 2u);
    EXPECT_EQ(curve.elements()[1].op, Op::curve);
    EXPECT_EQ(curve.elements()[1].c1, (Point{1, 2}));
    EXPECT_EQ(curve.elements()[1].c2, (Point{3, 4}));
    EXPECT_EQ(curve.elements()[1].p, (Point{5, 6}));
}

TEST(SivoLogoArt, BoundsCoverTheBubbleOutline) {
    ASSERT_EQ(SivoLogoArt::bars().size(), 3u);
    ASSERT_EQ(SivoLogoArt::bubble().size(), 2u);
    const Rect& b = SivoLogoArt::bounds();
    EXPECT_NEAR(b.minX(), 20.4014, 1e-3);
    EXPECT_NEAR(b.maxX(), 139.6, 1e-3);
    EXPECT_NEAR(b.minY(), 25.0322, 1e-3);
    EXPECT_NEAR(b.maxY(), 134.968, 1e-3);
    // Each bar is 8 wide; the tallest runs from 44.5112 to 102.177.
    const Rect tallest = SivoLogoArt::bars()[0].bounds();
    EXPECT_NEAR(tallest.width(), 8, 1e-3);
    EXPECT_NEAR(tallest.minY(), 44.5112, 1e-3);
    EXPECT_NEAR(tallest.maxY(), 102.177, 1e-3);
}

TEST(SivoLogoMark, FitsItsCanvasCentredInTheAppearancesColours) {
    const struct {
        Appearance appearance;
        Rgba outline;
    } cases[] = {{Appearance::light, {0, 0, 0, 0.85}}, {Appearance::dark, {1, 1, 1, 0.85}}};
    for (const auto& c : cases) {
        RecordingCanvas canvas(c.appearance);
        SivoLogoMark::draw(canvas, {100, 100});
        ASSERT_EQ(canvas.items().size(), 5u);
        Rect all = Rect::null();
        for (const auto& item : canvas.items()) all = all.unite(item.bounds);
        // Wider than tall: the width fills the canvas, the height is centred.
        EXPECT_NEAR(all.minX(), 0, 1e-9);
        EXPECT_NEAR(all.maxX(), 100, 1e-9);
        const double height = (134.968 - 25.0322) * 100 / (139.6 - 20.4014);
        EXPECT_NEAR(all.height(), height, 1e-3);
        EXPECT_NEAR(all.midY(), 50, 1e-9);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(canvas.items()[i].color, (Rgba{18 / 255.0, 76 / 255.0, 254 / 255.0, 1}));
        EXPECT_EQ(canvas.items()[3].color, c.outline);
        EXPECT_EQ(canvas.items()[4].color, c.outline);
    }

    // As a view it takes the frame its user gives it.
    ManualMainLoop loop;
    ScopedMainLoop scoped(loop);
    ui::HostingView host;
    ui::FrameSpec square;
    square.width = 112;
    square.height = 112;
    host.setRootView(ui::frame(SivoLogoMark().body(), square));
    host.setFrameSize({112, 112});
    RecordingCanvas canvas(Appearance::light);
    host.draw(canvas);
    ASSERT_EQ(canvas.items().size(), 5u);
    EXPECT_NEAR(canvas.items()[4].bounds.width(), 112, 1e-9);
}

}  // namespace
}  // namespace sivo
