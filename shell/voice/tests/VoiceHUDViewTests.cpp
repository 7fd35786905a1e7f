#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/graphics/Oklab.h"
#include "platform/graphics/RecordingCanvas.h"
#include "shell/voice/VoiceHUDView.h"

namespace sivo::voice {
namespace {

using Item = RecordingCanvas::Item;
constexpr Size kCapsule{100, 38};

struct Frame {
    std::vector<Item> items;
    // The items inside the n-th styled layer.
    std::vector<Item> layer(std::size_t n) const {
        std::vector<Item> out;
        std::size_t seen = 0;
        bool inside = false;
        for (const auto& item : items) {
            if (item.op == "layer") {
                inside = seen++ == n;
                if (inside) out.push_back(item);
                continue;
            }
            if (inside) out.push_back(item);
        }
        return out;
    }
    std::size_t layers() const {
        std::size_t n = 0;
        for (const auto& item : items) n += item.op == "layer";
        return n;
    }
    bool hasConicRing() const {
        for (const auto& item : items)
            if (item.gradient && item.gradient->kind == Gradient::Kind::conic) return true;
        return false;
    }
};

class VoiceHUDViewTest : public ::testing::Test {
protected:
    Frame draw(double t, Size size = kCapsule) {
        RecordingCanvas canvas(Appearance::dark);
        view.aurora(canvas, size, t);
        return {canvas.items()};
    }
    static void expectSameColours(const std::vector<Color>& a, const std::vector<Color>& b) {
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            const Rgba x = a[i].resolve(Appearance::light), y = b[i].resolve(Appearance::light);
            EXPECT_NEAR(x.r, y.r, 1e-6);
            EXPECT_NEAR(x.g, y.g, 1e-6);
            EXPECT_NEAR(x.b, y.b, 1e-6);
        }
    }

    VoiceHUDModel model{0};
    VoiceHUDView view{&model, nullptr, VoiceHUDTheme()};
};

TEST_F(VoiceHUDViewTest, SilenceIsAFlatCrestAtMidHeightAndAFullLevelRaisesIt) {
    model.setHidden(false);
    Frame silent = draw(3);
    EXPECT_DOUBLE_EQ(view.intensity(3), 0.22);
    // Glow (four blobs), band; no boost, no sheen, no ring.
    ASSERT_EQ(silent.layers(), 2u);
    const auto glow = silent.layer(0);
    EXPECT_EQ(glow[0].radius, 14);
    EXPECT_EQ(glow[0].blend, BlendMode::screen);
    ASSERT_EQ(glow.size(), 5u);
    for (std::size_t i = 1; i < 5; ++i) EXPECT_EQ(glow[i].gradient->kind, Gradient::Kind::radial);
    EXPECT_NEAR(glow[1].gradient->stops[0].color.resolve(Appearance::dark).a, 0.16 + 0.12 * 0.22, 1e-9);
    const auto band = silent.layer(1);
    ASSERT_EQ(band.size(), 3u);
    EXPECT_EQ(band[0].radius, 2);  // blur 2 + 2.5 a
    const Item& body = band[1];
    const Item& crest = band[2];
    EXPECT_EQ(crest.op, "stroke");
    EXPECT_EQ(crest.bounds, Rect(0, 19, 100, 0));
    EXPECT_NEAR(crest.radius, 1.5 + 1.5 * 0.22, 1e-9);
    EXPECT_NEAR(body.opacity, 0.75 * (0.5 * 0.22 + 0.3), 1e-9);
    EXPECT_EQ(body.bounds, Rect(0, 19, 100, 19));
    // Nine stops: the palette twice round and its first colour again.
    EXPECT_EQ(body.gradient->stops.size(), 9u);

    model.setLevel(1);
    Frame loud = draw(3);
    const auto loudBand = loud.layer(1);
    EXPECT_EQ(loudBand[0].radius, 4.5);
    EXPECT_NEAR(loudBand[1].opacity, 0.6, 1e-9);
    EXPECT_NEAR(loudBand[2].opacity, 1, 1e-9);
    EXPECT_NEAR(loudBand[2].radius, 3, 1e-9);
    // Amplitude 1 on 38 points: the crest swings up to 14 points either side.
    double swing = 0;
    for (double t = 0; t < 6; t += 0.25)
        for (Point p : VoiceHUDView::crest(kCapsule, t, 1)) swing = std::max(swing, std::abs(p.y - 19));
    EXPECT_LE(swing, 14);
    EXPECT_GT(swing, 10);
    // One vertex every 2 points, both ends included.
    EXPECT_EQ(VoiceHUDView::crest(kCapsule, 0, 1).size(), 51u);
}

TEST_F(VoiceHUDViewTest, PolishingFlaresWithABoostTheWarmPaletteAndARing) {
    model.setHidden(false);
    model.setPhase(VoicePhase::polishing);
    model.setFlareAt(10);
    EXPECT_NEAR(view.intensity(10), 1.6, 0.12);
    Frame start = draw(10);
    ASSERT_EQ(start.layers(), 4u);  // glow, band, boost, ring
    const auto boost = start.layer(2);
    EXPECT_NEAR(boost[1].opacity, std::min((view.intensity(10) - 1) / 0.6, 1.0) * 0.75, 1e-9);
    EXPECT_TRUE(start.hasConicRing());
    const auto ring = start.layer(3);
    EXPECT_EQ(ring[0].radius, 2.5);
    EXPECT_EQ(ring[1].radius, 2);  // line width
    EXPECT_EQ(ring[1].bounds, Rect(0, 0, 100, 38).insetBy(1.2, 1.2));
    EXPECT_NEAR(ring[1].gradient->angle, 26, 1e-9);
    EXPECT_EQ(ring[1].gradient->stops.size(), 4u);

    // Colours: half-way at 0.3 s, fully warm from 0.6 s.
    const VoiceHUDTheme theme;
    expectSameColours(view.palette(10.6), theme.polishColors);
    const Rgba half = view.palette(10.3)[0].resolve(Appearance::light);
    const Rgba expected = mixPerceptual(theme.auroraColors[0], theme.polishColors[0], 0.5).resolve(Appearance::light);
    EXPECT_NEAR(half.r, expected.r, 1e-9);
    expectSameColours(view.palette(9.9), theme.auroraColors);

    // The boost fades with the flare and is gone once the intensity is down to 1.
    double t = 10;
    while (view.intensity(t) > 1) t += 0.01;
    EXPECT_EQ(draw(t).layers(), 3u);
    EXPECT_EQ(draw(t - 0.02).layers(), 4u);

    // Translating flares green.
    model.setPhase(VoicePhase::translating);
    expectSameColours(view.palette(11), theme.translateColors);
}

TEST_F(VoiceHUDViewTest, TheDriftSpeedsUpOverTheFlaresFirstMoment) {
    EXPECT_DOUBLE_EQ(view.drift(7), 1);
    model.setPhase(VoicePhase::polishing);
    model.setFlareAt(7);
    EXPECT_DOUBLE_EQ(view.drift(7), 1);
    EXPECT_NEAR(view.drift(7.6), 1 + 0.6 / 7 + 0.2571428571428572 * 0.36 / 1.2, 1e-12);
    EXPECT_NEAR(view.drift(7.6), 1 + 0.16285714285714287, 1e-12);  // continuous at 0.6 s
    EXPECT_NEAR(view.drift(8.6), 1 + 0.16285714285714287 + 0.4, 1e-12);
    // The band's axis: two widths long, starting a width left of the drift's fraction.
    Frame f = draw(8.6);
    const auto bandLayer = f.layer(1);
    const Gradient& band = *bandLayer[1].gradient;
    const double fraction = view.drift(8.6) - std::floor(view.drift(8.6));
    EXPECT_NEAR(band.start.x, 100 * (fraction - 1), 1e-3);
    EXPECT_NEAR(band.end.x - band.start.x, 200, 1e-3);
}

TEST_F(VoiceHUDViewTest, RecognisingBreathesWithASheenSweepingAcross) {
    model.setPhase(VoicePhase::transcribing);
    Frame f = draw(0.7);  // half-way through a 1.4 s sweep
    ASSERT_EQ(f.layers(), 2u);
    const auto band = f.layer(1);
    ASSERT_EQ(band.size(), 4u);
    const Gradient& sheen = *band[3].gradient;
    EXPECT_NEAR(sheen.start.x, 50 - 16, 1e-9);
    EXPECT_NEAR(sheen.end.x, 50 + 16, 1e-9);
    EXPECT_NEAR(sheen.stops[1].color.resolve(Appearance::dark).a, 0.7, 1e-9);
    EXPECT_NEAR(draw(1.4).layer(1)[3].gradient->start.x, -25 - 16, 1e-9);
    EXPECT_FALSE(f.hasConicRing());
    EXPECT_NEAR(view.intensity(0.7), 0.4 + 0.15 * std::sin(3.2 * 0.7), 1e-12);
    EXPECT_NEAR(view.amplitude(0.7), 0.18 + 0.08 * std::sin(2.6 * 0.7), 1e-12);
}

TEST_F(VoiceHUDViewTest, AFailureTurnsRedAndTheCrestSettlesToABreath) {
    model.setPhase(VoicePhase::transcribing);
    model.setLevel(1);
    model.setFailure("识别失败");
    model.setFailedAt(20);
    EXPECT_EQ(view.symbolName(), "exclamationmark.triangle.fill");
    EXPECT_EQ(view.label(20), "识别失败");
    EXPECT_NEAR(view.amplitude(20.1), std::exp(-0.4), 1e-12);
    EXPECT_NEAR(view.amplitude(25), 0.05 + 0.03 * std::sin(1.7 * 25), 1e-12);
    EXPECT_NEAR(view.intensity(25), 0.3 + 0.1 * std::sin(1.7 * 25), 1e-12);
    expectSameColours(view.palette(20.6), VoiceHUDTheme().failureColors);
    Frame f = draw(21);
    EXPECT_EQ(f.layers(), 2u);  // no sheen, no ring
    EXPECT_EQ(f.layer(1).size(), 3u);
    // A failure during a flare stops the flare too.
    model.setPhase(VoicePhase::polishing);
    model.setFlareAt(19);
    EXPECT_FALSE(view.flaring());
    EXPECT_FALSE(draw(21).hasConicRing());
}

TEST_F(VoiceHUDViewTest, LabelsAndACanvasWithoutArea) {
    model.setStartedAt(100);
    EXPECT_EQ(view.label(100), "0:00");
    EXPECT_EQ(view.label(99), "0:00");  // never negative
    EXPECT_EQ(view.label(175.9), "1:15");
    EXPECT_EQ(view.label(700), "10:00");
    for (Size size : {Size{0, 38}, Size{100, 0}, Size{-1, -1}}) EXPECT_TRUE(draw(1, size).items.empty());
}

}  // namespace
}  // namespace sivo::voice
