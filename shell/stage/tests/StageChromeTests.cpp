#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/graphics/CairoCanvas.h"
#include "platform/graphics/DrawingCache.h"
#include "platform/graphics/RecordingCanvas.h"
#include "platform/ui/ViewKit.h"
#include "shell/stage/StageChrome.h"
#include "shell/stage/StageConstants.h"
#include "testing/graphics/CanvasDifference.h"

namespace sivo {
namespace {

using C = StageChrome;

std::vector<RecordingCanvas::Item> drawn(ui::HostingView& host, Appearance appearance = Appearance::light) {
    RecordingCanvas canvas(appearance);
    host.draw(canvas);
    return canvas.items();
}

const RecordingCanvas::Item* textItem(const std::vector<RecordingCanvas::Item>& items, const std::string& text) {
    for (const auto& item : items)
        if (item.op == "text" && item.text == text) return &item;
    return nullptr;
}

TEST(StageChrome, TheWipeEdgeRestsAtAnEdgeForTheFirstAndLastSeventh) {
    const std::pair<double, double> cases[] = {{0, 0},       {0.1, 0},     {1 / 7.0, 0}, {0.5, 0.5},
                                               {0.25, 0.15}, {6 / 7.0, 1}, {0.9, 1},     {1, 1}};
    for (const auto& [u, x] : cases) EXPECT_NEAR(C::wipePosition(u), x, 1e-9) << u;
}

TEST(StageChrome, TheBrushRunsFromSparseAtItsLeftToSolidAtItsRight) {
    const double c = 0.78 * 1.33;  // one brush pixel
    const Path brush = C::brushSprite(40 * c, 8 * c);
    // Count the filled cells of each column.
    std::vector<int> perColumn(40, 0);
    for (const auto& e : brush.elements())
        if (e.op == Path::Op::move) ++perColumn[int(std::round(e.p.x / c))];
    EXPECT_EQ(perColumn.front(), 0);  // (0 + 0.5)/16 is not below 1/40
    EXPECT_EQ(perColumn.back(), 8);
    // Denser by quarters from left to right.
    int quarters[4] = {};
    for (int j = 0; j < 40; ++j) quarters[j / 10] += perColumn[j];
    for (int q = 1; q < 4; ++q) EXPECT_GT(quarters[q], quarters[q - 1]) << q;
    // A tiny brush still has one pixel, solid.
    EXPECT_FALSE(C::brushSprite(0.1, 0.1).isEmpty());
}

// Each row's neighbouring pixels joined into one rectangle cover what the pixels
// one by one cover, wherever the brush lands within a pixel, in fewer rectangles.
TEST(StageChrome, TheJoinedBrushFillsWhatItsPixelsFill) {
    const double w = 0.4 * 480, h = 36;
    const Path cells = C::brushSprite(w, h), joined = C::brushSprite(w, h, true);
    const auto rectangles = [](const Path& p) {
        int n = 0;
        for (const auto& e : p.elements()) n += e.op == Path::Op::move;
        return n;
    };
    EXPECT_LT(rectangles(joined), rectangles(cells) * 2 / 3);
    for (const double scale : {1.0, 2.0})
        for (const double x : {0.0, 0.3, 7.61}) {
            CairoCanvas a({w + 20, h + 4}, scale, Appearance::dark), b({w + 20, h + 4}, scale, Appearance::dark);
            for (auto [canvas, path] : {std::pair{&a, &cells}, std::pair{&b, &joined}}) {
                canvas->translate(x, 1.25);
                canvas->fill(*path, C::ledGreen());
            }
            EXPECT_LE(testing::largestDifference(a, b), 1.0 / 255) << "scale " << scale << " at " << x;
        }
}

TEST(StageChrome, TheGlareFollowsAPointerNearTheScreen) {
    const Rect screen(100, 50, 200, 18);
    struct Case {
        std::optional<Point> pointer;
        double presence;
        double x;
        double opacity;
    };
    const Case cases[] = {
        {std::nullopt, 1, 100, 0.1},      // no pointer: centred, base brightness
        {Point{150, 60}, 1, 50, 0.26},    // inside: full peak
        {Point{150, 60}, 0.5, 50, 0.18},  // half presence
        {Point{333, 59}, 1, 233, 0.18},   // 33 pt to the right: half the range
        {Point{500, 60}, 1, 400, 0.1},    // beyond the range
    };
    for (const auto& c : cases) {
        const auto g = C::glareParams(screen, c.pointer, c.presence);
        EXPECT_NEAR(g.x, c.x, 1e-9);
        EXPECT_NEAR(g.opacity, c.opacity, 1e-9);
    }
}

TEST(StageChrome, TitlesAreHeavyWithTheLatinWordUpperCasedAndFaint) {
    ui::HostingView host;
    C::Header header{"键入", "Typing", false, 3, 0, nullptr};
    host.setRootView(C::heroHeader(header, 532, 213.675, {1200, 700}));
    host.setFrameSize({1200, 700});
    const auto items = drawn(host);
    const auto* cn = textItem(items, "键入");
    const auto* latin = textItem(items, "TYPING");
    ASSERT_TRUE(cn && latin);
    for (const ui::View* v : host.rootView()->findAll("text")) {
        const auto& t = static_cast<const ui::TextView&>(*v);
        const bool latinWord = t.text() == "TYPING";
        EXPECT_NEAR(t.font().size, latinWord ? 79.8 * 1.08 : 79.8, 1e-9);
        EXPECT_EQ(t.font().weight, latinWord ? FontWeight::bold : FontWeight::heavy);
    }
    EXPECT_NEAR(cn->color.a, 0.9, 1e-6);
    EXPECT_NEAR(latin->color.a, 0.32, 1e-6);
    EXPECT_EQ(textItem(items, "Typing"), nullptr);
    // On a typing page the title stands beside the keyboard's left edge, the dots
    // before it; the first is the current page's, brand blue.
    EXPECT_NEAR(latin->bounds.minY(), std::max(213.675 - 79.8, 4 * 1.33), 0.01);
    EXPECT_GT(cn->bounds.minX(), 532 + 11);
}

TEST(StageChrome, ACornerTitleTurnsAQuarterAtTheRightEdgeAndTheDotsHangUnderTheBoard) {
    ui::HostingView host;
    int selected = -1;
    C::Header header{"语音", "Voice", true, 3, 1, [&](int i) { selected = i; }};
    host.setRootView(C::heroHeader(header, 454.65, 167.675, {1200, 700}));
    host.setFrameSize({1200, 700});
    const auto metrics = C::titleClusterMetrics("语音", "Voice", C::titleSize);
    const auto items = drawn(host);
    const auto* cn = textItem(items, "语音");
    const auto* latin = textItem(items, "VOICE");
    ASSERT_TRUE(cn && latin);
    // Turned: the texts run downward, each as tall as it was wide, at the right edge.
    EXPECT_NEAR(cn->bounds.height(), metrics.cn.width, 0.5);
    EXPECT_NEAR(latin->bounds.height(), metrics.latin.width, 0.5);
    EXPECT_LT(cn->bounds.maxY(), latin->bounds.minY() + 0.5);
    EXPECT_NEAR(std::max(cn->bounds.maxX(), latin->bounds.maxX()), 1200, 1.0);
    const double y0 = 167.675 - 79.8;
    EXPECT_NEAR(cn->bounds.minY(), y0 + 30, 1.0);
    // Three dots under the board's right end; a click on the third asks for page 2.
    const double boardRight = 454.65 + 658.35 + 7 * 1.33, boardBottom = 167.675 + 272.65;
    std::vector<Rect> dots;
    for (const auto& item : items)
        if (item.op == "fill" && std::abs(item.bounds.width() - 5 * 1.33) < 0.01) dots.push_back(item.bounds);
    ASSERT_EQ(dots.size(), 3u);
    EXPECT_NEAR(dots[0].maxX(), boardRight - 16, 0.01);
    EXPECT_NEAR(dots[0].minY(), boardBottom + 11, 0.01);
    EXPECT_NEAR(dots[1].minY() - dots[0].maxY(), 5 * 1.33, 0.01);
    EXPECT_TRUE(host.click({dots[2].midX(), dots[2].midY()}));
    EXPECT_EQ(selected, 2);
}

TEST(StageChrome, AnUnboundLanguageTabCarriesARedCrossAndATabClickSelectsOnlyOnItsCurrentPage) {
    int picked = 0;
    auto row = [&](bool current) {
        std::vector<C::Tab> tabs = {
            {"切换中英文", &PixelSprite::lang(), false, true, [&] { picked = 1; }},
            {"候选词", &PixelSprite::candidates(), true, false, [&] { picked = 3; }},
        };
        return C::tabRow(tabs, nullptr, false, false, current);
    };
    ui::HostingView host;
    host.setRootView(ui::frame(row(true), ui::FrameSpec::fixed(500, 20)));
    host.setFrameSize({500, 20});
    const auto items = drawn(host);
    const auto* cross = textItem(items, "✕");
    ASSERT_NE(cross, nullptr);
    EXPECT_GT(cross->color.r, 0.99);
    EXPECT_LT(cross->color.g, 0.01);
    EXPECT_NEAR(cross->color.a, 0.8, 1e-6);
    // Tabs line up from the leading edge on a typing page; the lit one glows.
    const auto* first = host.viewAt(host.rootView()->findAll("tap").front()->treePath());
    EXPECT_NEAR(first->frame().minX(), 2 * 1.33, 1e-6);
    EXPECT_EQ(host.rootView()->findAll("ledGlow").size(), 1u);
    const auto taps = host.rootView()->findAll("tap");
    EXPECT_TRUE(host.click({taps[1]->frame().midX(), taps[1]->frame().midY()}));
    EXPECT_EQ(picked, 3);

    picked = 0;
    host.setRootView(ui::frame(row(false), ui::FrameSpec::fixed(500, 20)));
    host.layout();
    const auto fading = host.rootView()->findAll("tap");
    EXPECT_FALSE(host.click({fading[0]->frame().midX(), fading[0]->frame().midY()}));
    EXPECT_EQ(picked, 0);
}

TEST(StageChrome, TheScreenShowsOneRowAtRestAndWipesBetweenTwoUnderTheBrush) {
    auto screen = [](double progress) {
        C::Screen sc;
        sc.screen = Rect(0, 0, 594.51, 26.6);
        sc.lowerRow =
            C::tabRow({{"候选词", &PixelSprite::candidates(), true, false, nullptr}}, nullptr, false, false, true);
        sc.upperRow = C::tabRow({{"语音输入", &PixelSprite::mic(), true, false, nullptr}}, nullptr, true, true, false);
        sc.progress = progress;
        sc.light = {-std::sqrt(0.5), -std::sqrt(0.5)};
        return C::displayScreen(sc);
    };
    struct Case {
        double progress;
        int rows;
        int masks;
        bool brush;
    };
    for (const Case c : {Case{0, 1, 0, false}, Case{0.5, 2, 2, true}, Case{1, 1, 0, false}}) {
        ui::HostingView host;
        host.setRootView(screen(c.progress));
        host.setFrameSize({594.51, 26.6});
        EXPECT_EQ(host.rootView()->findAll("gradientMask").size(), std::size_t(c.masks)) << c.progress;
        EXPECT_EQ(host.rootView()->findAll("canvas").size(), c.brush ? 2u : 1u) << c.progress;  // gloss, brush
        const auto texts = host.rootView()->findAll("pixelText");
        EXPECT_EQ(texts.size(), std::size_t(c.rows)) << c.progress;
        if (c.progress == 0.5) {
            // The brush is centred on the wipe edge, the middle of the screen.
            for (const ui::View* v : host.rootView()->findAll("canvas"))
                if (v->frame().width() < 594.51 - 10) {
                    EXPECT_NEAR(v->frame().midX(), 3 * 1.33 + (594.51 - 6 * 1.33) / 2, 0.01);
                }
        }
    }
}

// Without a pointer the screen's glare is laid down from a kept image: it draws as
// the same glare drawn anew does (a pointer over the glass's middle with no light
// presence puts the glare where no pointer does), at both scales.
TEST(StageChrome, TheKeptGlareOfAScreenWithoutAPointerDrawsAsDrawnAnew) {
    const Rect place(31, 17, 594.51, 26.6);
    const double inset = StageConstants::screenInset * StageConstants::keyboardScale;
    auto screen = [&](std::optional<Point> pointer) {
        C::Screen sc;
        sc.screen = place;
        sc.lowerRow = C::tabRow({{"候选词", &PixelSprite::candidates(), true, false, nullptr}}, nullptr, false, false, true);
        sc.light = {-std::sqrt(0.5), -std::sqrt(0.5)};
        sc.pointer = pointer;
        sc.lightPresence = 0;
        return ui::position(C::displayScreen(sc), ui::Animated::fixed(place.midX()), ui::Animated::fixed(place.midY()));
    };
    const Point middle{place.minX() + inset + (place.width() - 2 * inset) / 2, place.midY()};
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(std::to_string(int(scale)) + "x");
        cairo_detail::clearDrawingCache();
        auto drawnWith = [&](std::optional<Point> pointer) {
            ui::HostingView host;
            host.setFrameSize({660, 60});
            host.setRootView(screen(pointer));
            auto c = std::make_unique<CairoCanvas>(Size{660, 60}, scale, Appearance::light);
            host.draw(*c);
            return c;
        };
        const auto anew = drawnWith(middle);
        const std::size_t before = cairo_detail::drawingCacheUse().entries;
        drawnWith(std::nullopt);
        const auto kept = drawnWith(std::nullopt);
        EXPECT_EQ(cairo_detail::drawingCacheUse().entries, before + 1) << "the glare was not kept once";
        // The kept blur is stored in 8 bits before it is screened: a level more of rounding.
        EXPECT_LE(testing::largestDifference(*anew, *kept), 3.5 / 255);
    }
}

TEST(StageChrome, TheToastSitsAtTheBottomCentreOnABlackCapsule) {
    ManualMainLoop loop;
    ScopedMainLoop scoped(loop);
    ui::HostingView host;
    host.setRootView(C::toastOverlay(std::string("与翻译冲突"), Animation::easeOut(0.18)));
    host.setFrameSize({1200, 700});
    const auto items = drawn(host);
    const auto* label = textItem(items, "与翻译冲突");
    ASSERT_NE(label, nullptr);
    EXPECT_NEAR(label->bounds.midX(), 600, 0.5);
    EXPECT_NEAR(label->bounds.maxY(), 700 - 16 - 7, 2);
    host.setRootView(C::toastOverlay(std::nullopt, Animation::easeOut(0.25)));
    host.layout();
    EXPECT_NE(textItem(drawn(host), "与翻译冲突"), nullptr);  // leaving
    loop.advance(1);
    EXPECT_EQ(textItem(drawn(host), "与翻译冲突"), nullptr);
}

}  // namespace
}  // namespace sivo
