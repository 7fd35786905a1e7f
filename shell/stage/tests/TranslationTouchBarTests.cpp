#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>

#include "platform/base/MainLoop.h"
#include "platform/graphics/Animation.h"
#include "platform/graphics/CairoCanvas.h"
#include "platform/graphics/DrawingCache.h"
#include "platform/graphics/RecordingCanvas.h"
#include "platform/ui/ViewKit.h"
#include "shell/dotmatrix/RuntimePixelFont.h"
#include "shell/stage/TranslationTouchBar.h"
#include "shell/stage/tests/support/StripPreview.h"
#include "testing/graphics/CanvasDifference.h"
#include "testing/graphics/DrawnAnew.h"

namespace sivo {
namespace {

using namespace testing_strips;
using Lane = TranslationBannerLane;
using Provider = ChatCompletions::Provider;

// What a frame drew: white greeting columns per lane (whole and breaking up) and
// green particles, read from the display list.
struct Tally {
    int left = 0, right = 0, fractured = 0, particles = 0;
    nlohmann::json json() const {
        return {{"leftColumns", left}, {"rightColumns", right}, {"fractured", fractured}, {"particles", particles}};
    }
};

bool isWhite(const Rgba& c) { return c.r == 1 && c.g == 1 && c.b == 1; }
bool isGreen(const Rgba& c) {
    const Rgba g = ledGreen().resolve(Appearance::dark);
    return c.r == g.r && c.g == g.g && c.b == g.b;
}

class TranslationStripTest : public ::testing::Test {
protected:
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    ui::HostingView host;

    TranslationTouchBar bar(Provider provider = Provider::deepSeek, std::string primary = "zh-Hans",
                            std::string secondary = "en") {
        TranslationTouchBar b;
        b.height = kHeight;
        b.tabDot = kTabDot;
        b.uiScale = kScale;
        b.ledGreen = ledGreen();
        b.llmProvider = provider;
        b.primary = TransformLanguage::preset(primary).value_or(TransformLanguage::simplifiedChinese());
        b.secondary = TransformLanguage::preset(secondary).value_or(TransformLanguage::english());
        return b;
    }
    const TranslationTouchBarView& show(const TranslationTouchBar& b, double width) {
        host.setRootView(b.body());
        host.setFrameSize({width, b.height});
        return *dynamic_cast<const TranslationTouchBarView*>(host.rootView().get());
    }

    // Checks each drawn item against the rules of the lanes and tallies them.
    Tally check(const TranslationTouchBarView& view, const RecordingCanvas& canvas, double width, double height) {
        Tally t;
        const double L = view.zoneLeft(), R = view.zoneRight();
        const double d = kTabDot * 0.82, F = std::min(L, 34 * kScale);
        for (const auto& item : canvas.items()) {
            if (item.op != "fill") continue;
            const Rect& b = item.bounds;
            if (isWhite(item.color)) {
                const bool left = b.maxX() < L;
                EXPECT_TRUE(left || b.minX() > R) << "a greeting column inside the logo zone at " << b.minX();
                const double m = b.minX() + d / 2;
                EXPECT_GE(m, -1e-9);
                EXPECT_LE(m, width + 1e-9);
                const double p = std::clamp(1 - (left ? L - m : m - R) / F, 0.0, 1.0);
                EXPECT_NEAR(item.color.a, 0.52 * std::pow(1 - p, 0.38), 1e-9) << "column at " << b.minX();
                (left ? t.left : t.right)++;
                t.fractured += p > 0;
            } else if (isGreen(item.color) && b.width() < kTabDot) {
                ++t.particles;
                EXPECT_GT(item.color.a, 0);
                EXPECT_LE(item.color.a, 0.82 + 1e-9);
                EXPECT_TRUE(b.maxX() < L || b.minX() > R) << "a particle inside the logo zone";
                EXPECT_TRUE(b.maxX() > 0 && b.minX() < width && b.maxY() > 0 && b.minY() < height);
            }
        }
        return t;
    }
};

TEST(TranslationGreetings, ByExactLanguageCodeWithEnglishForTheRest) {
    struct Case {
        const char* code;
        const char* greeting;
    };
    for (const Case& c :
         {Case{"zh-Hans", "你好，世界"}, Case{"zh-Hant", "你好，世界"}, Case{"en", "Hello, World"},
          Case{"ja", "こんにちは世界"}, Case{"ko", "안녕하세요 세계"}, Case{"fr", "Bonjour le monde"},
          Case{"de", "Hallo Welt"}, Case{"es", "Hola Mundo"}, Case{"pt", "Olá Mundo"}, Case{"it", "Ciao mondo"},
          Case{"ru", "Привет, мир"}, Case{"xx", "Hello, World"}, Case{"EN", "Hello, World"}, Case{"", "Hello, World"}})
        EXPECT_EQ(TranslationTouchBar::helloWorld(c.code), c.greeting) << c.code;
}

TEST(TranslationParticleNoise, FiveNumbersFromTheSeedOfEachPixel) {
    // The seed of (0, 0) in the left lane is 0. The hash multiplies the last bit of a
    // sine by 43758.5453, and a compiler may fold the expected sines itself: compare
    // to well within any visible difference rather than to the last bit.
    auto fract = [](double v) { return v * 43758.5453 - std::floor(v * 43758.5453); };
    constexpr double close = 1e-9;
    const auto origin = TranslationParticleNoise::at(0, 0, false);
    EXPECT_NEAR(origin.breakup, fract(std::sin(0.31)), close);
    EXPECT_NEAR(origin.birth, 0.72 * fract(std::sin(1.93)), close);
    EXPECT_NEAR(origin.inward, 0.45 * fract(std::sin(0.17)) + 0.35 + 0.4 * (fract(std::sin(2.31)) - 0.5), close);
    EXPECT_NEAR(origin.vertical, 2 * fract(std::sin(5.73)) - 1, close);
    EXPECT_NEAR(origin.scaleJitter, fract(std::sin(2.31)), close);
    // The right lane adds 7919 to the seed 1009 x + 131 r.
    const double h = 1009.0 * 3 + 131.0 * 2 + 7919;
    EXPECT_NEAR(TranslationParticleNoise::at(3, 2, true).breakup, fract(std::sin(12.9898 * h + 0.31)), close);

    int differ = 0;
    for (int x = 0; x < 60; ++x)
        for (int r = 0; r < 32; ++r) {
            const auto n = TranslationParticleNoise::at(x, r, false);
            EXPECT_TRUE(n.breakup >= 0 && n.breakup < 1);
            EXPECT_TRUE(n.birth >= 0 && n.birth < 0.72);
            EXPECT_TRUE(n.inward >= 0.15 && n.inward < 1);
            EXPECT_TRUE(n.vertical >= -1 && n.vertical < 1);
            EXPECT_TRUE(n.scaleJitter >= 0 && n.scaleJitter < 1);
            EXPECT_EQ(n, TranslationParticleNoise::at(x, r, false));
            differ += !(n == TranslationParticleNoise::at(x, r, true));
        }
    EXPECT_EQ(differ, 60 * 32);
}

// Laid out one after another in one process (prepared lanes are shared between
// layouts): each strip's lanes are its own greetings at its own size.
TEST_F(TranslationStripTest, GreetingsHaveAsManyRowsAsTheStripHasCellsAndAGapOfEightTenths) {
    struct Case {
        const char *primary, *secondary;
        double height;
        int rows, gap;
        const char *left, *right;
        double fontRatio = 1;
    };
    const Case cases[] = {
        {"zh-Hant", "xx", 30, 10, 8, "你好，世界", "Hello, World"},
        {"zh-Hant", "xx", 21, 7, 6, "你好，世界", "Hello, World"},
        {"en", "zh-Hant", 30, 10, 8, "Hello, World", "你好，世界"},
        {"zh-Hant", "xx", 30, 10, 8, "你好，世界", "Hello, World", 0.8},
        {"zh-Hant", "xx", 30, 10, 8, "你好，世界", "Hello, World"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.primary << " / " << c.secondary << " at " << c.height);
        auto b = bar(Provider::deepSeek, c.primary, c.secondary);
        b.height = c.height;
        b.tabDot = 3;
        b.metrics.fontRatio = Tunable<double>("test.fontRatio", c.fontRatio);
        const auto& view = show(b, 400);
        EXPECT_EQ(view.rows(), c.rows);
        const auto& left = view.lane(Lane::primary);
        const auto& right = view.lane(Lane::secondary);
        const auto expectedLeft = RuntimePixelFont::rasterize(c.left, c.rows, c.fontRatio * c.rows, 1);
        const auto expectedRight = RuntimePixelFont::rasterize(c.right, c.rows, c.fontRatio * c.rows, 1);
        EXPECT_EQ(left.phrase.columns, expectedLeft.columns);
        EXPECT_EQ(right.phrase.columns, expectedRight.columns);
        EXPECT_EQ(left.period, expectedLeft.width + c.gap);
        EXPECT_EQ(right.period, expectedRight.width + c.gap);
        // Every prepared point keeps its row and the noise of its pixel and lane.
        ASSERT_FALSE(right.columns.empty());
        for (const auto& [lane, onTheRight] : {std::pair{&left, false}, std::pair{&right, true}})
            for (const auto& column : lane->columns)
                for (const auto& point : column.points)
                    EXPECT_EQ(point.noise, TranslationParticleNoise::at(column.x, point.row, onTheRight));
    }
}

TEST_F(TranslationStripTest, SameGreetingSameLaneBreaksUpTheSameWayTheRightLaneDifferently) {
    const auto& first = show(bar(Provider::deepSeek, "en", "en"), 320);
    const auto left = first.lane(Lane::primary);
    const auto right = first.lane(Lane::secondary);
    ui::HostingView other;
    other.setRootView(bar(Provider::mimo, "en", "fr").body());
    other.setFrameSize({500, kHeight});
    const auto& second = *dynamic_cast<const TranslationTouchBarView*>(other.rootView().get());
    ASSERT_EQ(second.lane(Lane::primary).columns.size(), left.columns.size());
    int same = 0, points = 0;
    for (std::size_t i = 0; i < left.columns.size(); ++i)
        for (std::size_t k = 0; k < left.columns[i].points.size(); ++k) {
            EXPECT_EQ(second.lane(Lane::primary).columns[i].points[k].noise, left.columns[i].points[k].noise);
            same += right.columns[i].points[k].noise == left.columns[i].points[k].noise;
            ++points;
        }
    EXPECT_GT(points, 0);
    EXPECT_EQ(same, 0) << "the same text breaks up differently in the right lane";
}

TEST_F(TranslationStripTest, AFrameKeepsTheLogoZoneClearAndBreaksUpNearIt) {
    const double width = 320;
    const auto& view = show(bar(), width);
    // The DeepSeek logo, 18 cells, plus 8 × scale on each side.
    EXPECT_NEAR(view.zoneRight() - view.zoneLeft(), 18 * kTabDot + 16 * kScale, 1e-9);
    Tally total;
    for (double s : {0.0, 0.37, 1.9, 12.25}) {
        RecordingCanvas canvas(Appearance::dark);
        view.drawFrame(canvas, 1e5 + s);
        const Tally t = check(view, canvas, width, kHeight);
        EXPECT_GT(t.left, 0);
        EXPECT_GT(t.right, 0);
        total.fractured += t.fractured;
        total.particles += t.particles;
    }
    EXPECT_GT(total.fractured, 0);
    EXPECT_GT(total.particles, 0);

    // One period later the greeting stands where it stood.
    const double period = kTabDot * view.lane(Lane::secondary).period / (18 * kScale);
    RecordingCanvas now(Appearance::dark), later(Appearance::dark);
    view.drawFrame(now, 500);
    view.drawFrame(later, 500 + period);
    std::vector<double> a, b;
    for (const auto& item : now.items())
        if (isWhite(item.color) && item.bounds.minX() > view.zoneRight()) a.push_back(item.bounds.minX());
    for (const auto& item : later.items())
        if (isWhite(item.color) && item.bounds.minX() > view.zoneRight()) b.push_back(item.bounds.minX());
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-6);
}

// The logo stands still while the greetings move past it: it is laid down from one
// kept image, which draws what drawing it anew draws.
TEST_F(TranslationStripTest, TheLogoIsKeptAndDrawsAsDrawnAnew) {
    const double width = 320;
    for (const double scale : {1.0, 2.0})
        for (const Provider provider : {Provider::deepSeek, Provider::mimo}) {
            SCOPED_TRACE(std::to_string(int(scale)) + "x, provider " + std::to_string(int(provider)));
            const auto& view = show(bar(provider), width);
            cairo_detail::clearDrawingCache();
            for (const double t : {0.0, 0.37, 1.9}) {
                CairoCanvas kept({width, kHeight}, scale, Appearance::dark);
                CairoCanvas anew({width, kHeight}, scale, Appearance::dark);
                view.drawFrame(kept, 1e5 + t);
                testing::DrawnAnew direct(anew);
                view.drawFrame(direct, 1e5 + t);
                EXPECT_LE(testing::largestDifference(kept, anew), 2.0 / 255) << "at " << t;
            }
            EXPECT_EQ(DrawingCache::shared().count("ledLogo|"), 1u);
        }
}

// Under a clip (a wipe's visible side) the columns it hides are left out: the
// pixels stay those of every column drawn, whichever side and edge the clip has.
TEST_F(TranslationStripTest, ColumnsTheClipHidesAreLeftOutWithoutChangingAPixel) {
    const double width = 320;
    const auto& view = show(bar(), width);
    // On whole pixels: a kept logo is laid through a clip's part-covered pixels
    // otherwise than drawn through them.
    const Rect clips[] = {{0, 0, 97, kHeight}, {202, 0, 118, kHeight}, {150, 0, 3, kHeight}, {0, 0, 140, kHeight}};
    for (const double scale : {1.0, 2.0})
        for (const Rect& clip : clips)
            for (const double t : {0.0, 0.61, 2.3}) {
                SCOPED_TRACE(::testing::Message() << scale << "x, clip from " << clip.minX() << ", at " << t);
                CairoCanvas skipping({width, kHeight}, scale, Appearance::dark);
                CairoCanvas every({width, kHeight}, scale, Appearance::dark);
                testing::DrawnAnew all(every);
                for (Canvas* c : {static_cast<Canvas*>(&skipping), static_cast<Canvas*>(&all)}) {
                    c->clip(Path::rect(clip));
                    view.drawFrame(*c, 1e5 + t);
                }
                EXPECT_LE(testing::largestDifference(skipping, every), 2.0 / 255);
            }
}

TEST_F(TranslationStripTest, NarrowStripsEmptyGreetingsAndCellsOfNoSizeDrawNoLane) {
    auto whiteFills = [](const RecordingCanvas& c) {
        int n = 0;
        for (const auto& item : c.items()) n += item.op == "fill" && isWhite(item.color);
        return n;
    };
    {
        // Narrower than the logo zone: the zone takes the whole width.
        const auto& view = show(bar(), 30);
        EXPECT_EQ(view.zoneLeft(), 0);
        EXPECT_EQ(view.zoneRight(), 30);
        RecordingCanvas canvas(Appearance::dark);
        view.drawFrame(canvas, 1234.5);
        EXPECT_EQ(whiteFills(canvas), 0);
        EXPECT_EQ(check(view, canvas, 30, kHeight).particles, 0);
    }
    {
        // A greeting that lights nothing still repeats every column at least.
        auto b = bar();
        b.metrics.fontRatio = Tunable<double>("test.fontRatio", 0.0);
        b.metrics.sentenceGap = Tunable<double>("test.sentenceGap", 0.0);
        const auto& view = show(b, 320);
        EXPECT_TRUE(view.lane(Lane::primary).columns.empty());
        EXPECT_GE(view.lane(Lane::primary).period, 1);
        RecordingCanvas canvas(Appearance::dark);
        view.drawFrame(canvas, 99.5);
        EXPECT_EQ(whiteFills(canvas), 0);
    }
    for (double dot : {0.0, -1.0, std::nan("")}) {
        auto b = bar();
        b.tabDot = dot;
        const auto& view = show(b, 320);
        RecordingCanvas canvas(Appearance::dark);
        view.drawFrame(canvas, 99.5);
        EXPECT_TRUE(canvas.items().empty()) << dot;
    }
}

TEST_F(TranslationStripTest, TheProviderPicksTheLogoAndItsLabel) {
    struct Case {
        Provider provider;
        int columns;
        const char* label;
        const char* preview;
    };
    for (const Case& c : {Case{Provider::deepSeek, 18, "当前翻译模型：DeepSeek", "strip-translation-deepseek"},
                          Case{Provider::mimo, 102, "当前翻译模型：小米 MiMo", "strip-translation-mimo"}}) {
        const TranslationTouchBar b = bar(c.provider);
        EXPECT_EQ(b.accessibilityLabel(), c.label);
        const double width = 360;
        const auto& view = show(b, width);
        const auto dump = host.layoutDump();
        EXPECT_EQ(dump["root"]["logoColumns"], c.columns) << dump.dump();
        EXPECT_EQ(dump["root"]["accessibilityLabel"], c.label);
        // The logo: one path of green dots with its glow, centred.
        RecordingCanvas canvas(Appearance::dark);
        view.drawFrame(canvas, 4321);
        const auto logo = std::find_if(canvas.items().begin(), canvas.items().end(), [](const auto& item) {
            return item.op == "fill" && isGreen(item.color) && item.bounds.width() > kTabDot;
        });
        ASSERT_NE(logo, canvas.items().end());
        EXPECT_NEAR(logo->bounds.midX(), width / 2, kTabDot);
        EXPECT_LE(logo->bounds.width(), c.columns * kTabDot);
        EXPECT_GT(logo->bounds.width(), c.columns * kTabDot * 0.75);
        EXPECT_TRUE(std::any_of(canvas.items().begin(), canvas.items().end(),
                                [](const auto& item) { return item.op == "shadow" && item.radius == 4 * kScale; }));

        nlohmann::json frames = nlohmann::json::array();
        writeStripPng(c.preview, {width, kHeight}, 3, [&](Canvas& png, int i) {
            RecordingCanvas list(Appearance::dark);
            view.drawFrame(list, 4321 + 0.6 * i);
            frames.push_back(check(view, list, width, kHeight).json());
            view.drawFrame(png, 4321 + 0.6 * i);
        });
        writeJson(c.preview, {{"layout", dump}, {"frames", frames}});
    }
}

}  // namespace
}  // namespace sivo
