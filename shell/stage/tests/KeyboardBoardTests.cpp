// The drawn keyboard: cap states per feature, the pointer's light, what one cap
// draws (display list and real pixels), the click areas and legends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "platform/base/MainLoop.h"
#include "platform/graphics/CairoCanvas.h"
#include "platform/graphics/DamageCanvas.h"
#include "platform/graphics/DeferredCanvas.h"
#include "platform/graphics/DrawingCache.h"
#include "platform/graphics/RecordingCanvas.h"
#include "platform/graphics/WideLanes.h"
#include "platform/ui/ViewKit.h"
#include "shell/stage/KeyboardBoard.h"
#include "shell/stage/StageConstants.h"
#include "testing/graphics/CanvasDifference.h"

namespace sivo {
namespace {

using K = KeyboardKeyID;
using C = MeetingHotkeyCharacter;
using F = KeyFeature;
using State = KeycapVisualState;
using Kind = KeycapVisualState::Kind;

constexpr double s = StageConstants::keyboardScale;
const Point kOrigin{40, 40};

const KeyCap& cap(const std::string& id) {
    const KeyCap* c = KeyCap::find(id);
    EXPECT_TRUE(c) << id;
    return *c;
}

KeycapRenderInputs inputsFor(F feature, KeyboardKeySet bound = {}, MeetingHotkey hotkey = MeetingHotkey::fallback(),
                             std::optional<MeetingHotkeyModifier> draft = std::nullopt) {
    return keycapRenderInputs(feature, bound, hotkey, draft);
}

TEST(KeycapVisualState, FollowsTheFeatureTheBindingsAndTheMeetingHotKey) {
    struct Case {
        const char* what;
        KeycapRenderInputs inputs;
        const char* id;
        State expected;
    };
    const auto fuzzy = inputsFor(F::fuzzyPinyin);
    const auto tabs = inputsFor(F::candidates, {K::tab()});
    const auto tips = inputsFor(F::tips, {K::character(C::backtick)});
    const auto voice = inputsFor(F::voiceInput, {K::optionR()});
    const auto draft = inputsFor(F::meetingRecording, {}, MeetingHotkey::fallback(), MeetingHotkeyModifier::rightShift);
    const auto hotkey = inputsFor(F::meetingRecording);  // ⌥M
    const auto undrawable = inputsFor(F::meetingRecording, {}, MeetingHotkey{122, 0, "F1"});
    const Case cases[] = {
        {"fuzzy pinyin: right Option plain", fuzzy, "4-5", {}},
        {"fuzzy pinyin: Caps plain", fuzzy, "2-0", {}},
        {"candidates: Tab bound", tabs, "1-0", {Kind::bound, false}},
        {"candidates: right Shift plain", tabs, "3-11", {}},
        {"tips: backtick bound", tips, "0-0", {Kind::bound, false}},
        {"voice: right Option bound", voice, "4-5", {Kind::bound, false}},
        {"voice: right Command a candidate", voice, "4-4", {Kind::candidate, false}},
        {"voice: a letter plain", voice, "2-1", {}},
        {"voice: left Command never", voice, "4-2", {}},
        {"draft: right Shift bound", draft, "3-11", {Kind::bound, false}},
        {"draft: right Control a candidate", draft, "4-6", {Kind::candidate, false}},
        {"draft: left Option a candidate", draft, "4-1", {Kind::candidate, false}},
        {"draft: a letter a green candidate", draft, "2-1", {Kind::candidate, true}},
        {"draft: the space bar a green candidate", draft, "4-3", {Kind::candidate, true}},
        {"draft: Caps plain", draft, "2-0", {}},
        {"draft: Return plain", draft, "2-12", {}},
        {"hot key: M bound green", hotkey, "3-7", {Kind::bound, true}},
        {"hot key: A plain", hotkey, "2-1", {}},
        {"hot key: left Option bound", hotkey, "4-1", {Kind::bound, false}},
        {"hot key: right Command a candidate", hotkey, "4-4", {Kind::candidate, false}},
        {"undrawable hot key: left Option a candidate", undrawable, "4-1", {Kind::candidate, false}},
        {"undrawable hot key: M plain", undrawable, "3-7", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(keycapVisualState(cap(c.id), c.inputs), c.expected) << c.what;

    // The meeting feature never draws the other features' bindings.
    EXPECT_TRUE(keycapRenderInputs(F::meetingRecording, {K::optionR()}, MeetingHotkey::fallback(), std::nullopt)
                    .boundKeys.empty());
    EXPECT_FALSE(keycapRenderInputs(F::voiceInput, {}, MeetingHotkey::fallback(), MeetingHotkeyModifier::rightShift)
                     .meetingDraftModifier);
}

TEST(KeyboardLight, ComesFromTheTopLeftWithoutAPointerAndFollowsIt) {
    const LightVector none = lightVector({100, 100}, {});
    EXPECT_NEAR(none.dx, -std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(none.dy, -std::sqrt(0.5), 1e-12);
    EXPECT_EQ(none.attent, 0.6);
    // Full presence, the pointer half the light's range to the right.
    const LightVector right = lightVector({100, 100}, {Point{133, 100}, 1});
    EXPECT_NEAR(right.dx, 1, 1e-9);
    EXPECT_NEAR(right.dy, 0, 1e-9);
    EXPECT_NEAR(right.attent, 0.6 + 0.6 * 0.5, 1e-9);
    // No presence: the resting light, whatever the pointer.
    const LightVector faded = lightVector({100, 100}, {Point{133, 100}, 0});
    EXPECT_NEAR(faded.dx, -std::sqrt(0.5), 1e-9);
    EXPECT_NEAR(faded.attent, 0.6, 1e-12);
    // Half presence: between the two, still of unit length.
    const LightVector half = lightVector({100, 100}, {Point{133, 100}, 0.5});
    EXPECT_NEAR(std::hypot(half.dx, half.dy), 1, 1e-9);
    EXPECT_GT(half.dx, 0);
    EXPECT_LT(half.dy, 0);

    const Rect plateau(0, 0, 40, 30);
    EXPECT_EQ(plateauLit(plateau, {}), 0);
    EXPECT_EQ(plateauLit(plateau, {Point{20, 15}, 0.8}), 0.8);
    EXPECT_NEAR(plateauLit(plateau, {Point{40 + 33, 15}, 1}), 0.5, 1e-12);
    EXPECT_EQ(plateauLit(plateau, {Point{40 + 70, 15}, 1}), 0);
}

// The tint a cap is drawn with: the last fill, in a screen layer.
std::optional<RecordingCanvas::Item> tintOf(const KeyCap& c, const KeycapRenderInputs& inputs, const KeyLight& light) {
    RecordingCanvas canvas(Appearance::light);
    const Rect r = c.rect(kOrigin);
    drawKeycap(canvas, c, r, light, inputs);
    const auto& last = canvas.items().back();
    const bool wholeSkirt =
        std::abs(last.bounds.minX() - r.minX()) < 1e-6 && std::abs(last.bounds.maxY() - r.maxY()) < 1e-6;
    if (last.op == "fill" && last.blend == BlendMode::screen && !last.gradient && wholeSkirt) return last;
    return std::nullopt;
}

TEST(DrawKeycap, ADraftedRightShiftTintsTheCharactersGreenAndLessThanTwoThirdsUnderThePointer) {
    const auto draft = inputsFor(F::meetingRecording, {}, MeetingHotkey::fallback(), MeetingHotkeyModifier::rightShift);
    const Rgba green{27 / 255.0, 184 / 255.0, 104 / 255.0, 1};
    const Rgba blue{18 / 255.0, 76 / 255.0, 254 / 255.0, 1};
    const KeyCap& a = cap("2-1");
    auto tint = tintOf(a, draft, {});
    ASSERT_TRUE(tint);
    EXPECT_EQ(tint->color, (Rgba{green.r, green.g, green.b, 0.44}));
    // Under the pointer at full presence: 0.44 + 0.22.
    const Rect plateau = a.plateauRect(kOrigin);
    tint = tintOf(a, draft, {Point{plateau.midX(), plateau.midY()}, 1});
    ASSERT_TRUE(tint);
    EXPECT_NEAR(tint->color.a, 0.66, 1e-12);
    // The other modifiers of the step: blue, at half.
    tint = tintOf(cap("4-6"), draft, {});
    ASSERT_TRUE(tint);
    EXPECT_EQ(tint->color, (Rgba{blue.r, blue.g, blue.b, 0.5}));
    // Right Shift itself is bound: no tint, a blue skirt and plateau.
    EXPECT_FALSE(tintOf(cap("3-11"), draft, {}));
    RecordingCanvas shift(Appearance::light);
    drawKeycap(shift, cap("3-11"), cap("3-11").rect(kOrigin), {}, draft);
    std::vector<const RecordingCanvas::Item*> gradients;
    for (const auto& item : shift.items())
        if (item.gradient && item.op == "fill") gradients.push_back(&item);
    ASSERT_EQ(gradients.size(), 2u);
    EXPECT_EQ(gradients[0]->gradient->stops[0].color.resolve(Appearance::light),
              (Rgba{10 / 255.0, 46 / 255.0, 158 / 255.0, 1}));
    EXPECT_EQ(gradients[1]->gradient->stops[1].color.resolve(Appearance::light), blue);
    // The bound cap's shadow is the deeper one.
    EXPECT_EQ(shift.items()[0].op, "shadow");
    EXPECT_NEAR(shift.items()[0].radius, 9 * s, 1e-12);
    EXPECT_NEAR(shift.items()[0].color.a, 0.32, 1e-12);

    // The hot key's own character: green at 0.82.
    tint = tintOf(cap("3-7"), inputsFor(F::meetingRecording), {});
    ASSERT_TRUE(tint);
    EXPECT_NEAR(tint->color.a, 0.82, 1e-12);
}

TEST(DrawKeycap, WithoutAPointerTheLightRestsAtTheFloorAndNoPlateauGlows) {
    const KeyCap& g = cap("2-5");
    RecordingCanvas canvas(Appearance::dark);
    drawKeycap(canvas, g, g.rect(kOrigin), {}, inputsFor(F::voiceInput));
    int screens = 0;
    for (const auto& item : canvas.items()) {
        if (item.blend == BlendMode::screen) ++screens;
        // The rim's light: white at 0.6 × 0.8.
        if (item.op == "stroke" && item.blend == BlendMode::overlay) {
            EXPECT_NEAR(item.color.a, 0.48, 1e-12);
        }
        if (item.op == "fill" && item.blend == BlendMode::multiply) {
            EXPECT_NEAR(item.color.a, 0.15, 1e-12);
        }
    }
    EXPECT_EQ(screens, 0);
    // The shadow falls down and to the right, away from the light.
    EXPECT_GT(canvas.items()[0].bounds.minX(), g.rect(kOrigin).minX());
    EXPECT_GT(canvas.items()[0].bounds.minY(), g.rect(kOrigin).minY());
    // The plateau's face: the dark greys, lighter toward the top left.
    const auto& face = canvas.items().back();
    ASSERT_TRUE(face.gradient);
    EXPECT_LT(face.gradient->end.x, face.gradient->start.x);
    EXPECT_EQ(face.gradient->stops[0].color.resolve(Appearance::dark), (Rgba{0.28, 0.28, 0.28, 1}));

    // Hovered, it glows in a screen layer.
    const Rect plateau = g.plateauRect(kOrigin);
    RecordingCanvas lit(Appearance::dark);
    drawKeycap(lit, g, g.rect(kOrigin), {Point{plateau.midX(), plateau.midY()}, 1}, inputsFor(F::voiceInput));
    EXPECT_EQ(lit.items().back().blend, BlendMode::screen);
    EXPECT_NEAR(lit.items().back().color.a, 0.1, 1e-12);
}

// The caps on real pixels: a plateau's colour in the middle of a cap.
TEST(DrawKeycap, PaintsBoundCapsBlueCandidatesTintedAndPlainCapsGrey) {
    const auto voice = inputsFor(F::voiceInput, {K::optionR()});
    CairoCanvas canvas({760, 300}, 1, Appearance::light);
    canvas.fill(Path::rect(Rect(0, 0, 760, 300)), Color::black());
    for (const auto& c : KeyCap::keys()) drawKeycap(canvas, c, c.rect(kOrigin), {}, voice);
    auto middle = [&](const char* id) {
        const Rect r = cap(id).plateauRect(kOrigin);
        return canvas.pixel(static_cast<int>(r.midX()), static_cast<int>(r.midY()));
    };
    const Rgba bound = middle("4-5"), candidate = middle("4-4"), plain = middle("2-5");
    EXPECT_GT(bound.b, 0.8);
    EXPECT_LT(bound.r, 0.4);
    EXPECT_NEAR(plain.r, 0.9, 0.03);  // between the two greys of the face
    EXPECT_NEAR(plain.r, plain.b, 0.01);
    EXPECT_GT(candidate.b, candidate.r + 0.02);  // screened with blue
    EXPECT_GE(candidate.b, plain.b);
    // Between two caps the well shows through.
    const Rect q = cap("1-1").rect(kOrigin);
    EXPECT_LT(canvas.pixel(static_cast<int>(q.maxX() + 0.99), static_cast<int>(q.midY())).r, 0.35);
}

// On pixels each look is drawn once and laid down from then on; the pointer's light
// still changes what the caps show.
TEST(DrawKeycap, OnPixelsTheCapsAreKeptPerLookAndStillFollowThePointer) {
    cairo_detail::clearDrawingCache();
    const auto voice = inputsFor(F::voiceInput, {K::optionR()});
    const Rect g = cap("2-5").plateauRect(kOrigin);
    auto frame = [&](const KeyLight& light) {
        auto canvas = std::make_unique<CairoCanvas>(Size{760, 300}, 2, Appearance::light);
        canvas->fill(Path::rect(Rect(0, 0, 760, 300)), Color::black());
        for (const auto& c : KeyCap::keys()) drawKeycap(*canvas, c, c.rect(kOrigin), light, voice);
        return canvas;
    };
    const auto rest = frame({});
    const auto kept = cairo_detail::drawingCacheUse().entries;
    EXPECT_LT(kept, KeyCap::keys().size());  // alike caps share an image
    const auto again = frame({});
    EXPECT_EQ(cairo_detail::drawingCacheUse().entries, kept);
    EXPECT_EQ(again->pixel(static_cast<int>(g.midX() * 2), static_cast<int>(g.midY() * 2)),
              rest->pixel(static_cast<int>(g.midX() * 2), static_cast<int>(g.midY() * 2)));
    // The pointer on G: its plateau glows, and the caps are drawn for the new light.
    const auto lit = frame({Point{g.midX(), g.midY()}, 1});
    EXPECT_GT(cairo_detail::drawingCacheUse().entries, kept);
    EXPECT_GT(lit->pixel(static_cast<int>(g.midX() * 2), static_cast<int>(g.maxY() * 2) - 4).r,
              rest->pixel(static_cast<int>(g.midX() * 2), static_cast<int>(g.maxY() * 2) - 4).r + 0.02);
    cairo_detail::clearDrawingCache();
}

// Pixel canvases lay the caps' blurred light, shade and shadow down from kept
// images, shifted for each light: the rim lights on the side facing the pointer and
// the shadow falls on the other, at both scales.
TEST(DrawKeycap, OnPixelsTheLitRimFacesThePointerAndTheShadowFallsAway) {
    const KeyCap& g = cap("2-5");
    const Rect r = g.rect(kOrigin);
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        auto frame = [&](double pointerX) {
            cairo_detail::clearDrawingCache();
            auto canvas = std::make_unique<CairoCanvas>(Size{760, 300}, scale, Appearance::light);
            canvas->fill(Path::rect(Rect(0, 0, 760, 300)), Color::white(0.5));
            drawKeycap(*canvas, g, r, {Point{pointerX, r.midY()}, 1}, inputsFor(F::voiceInput));
            return canvas;
        };
        auto at = [&](const CairoCanvas& c, double x) {
            return c.pixel(static_cast<int>(x * scale), static_cast<int>(r.midY() * scale)).r;
        };
        const auto fromRight = frame(r.maxX() + 20), fromLeft = frame(r.minX() - 20);
        const double leftRim = r.minX() + 1, rightRim = r.maxX() - 1.5;
        EXPECT_GT(at(*fromRight, rightRim), at(*fromRight, leftRim) + 0.02);
        EXPECT_GT(at(*fromLeft, leftRim), at(*fromLeft, rightRim) + 0.02);
        // Just outside the cap: darker on the side away from the light.
        EXPECT_LT(at(*fromRight, r.minX() - 2), at(*fromLeft, r.minX() - 2) - 0.01);
        EXPECT_LT(at(*fromLeft, r.maxX() + 2), at(*fromRight, r.maxX() + 2) - 0.01);
    }
    cairo_detail::clearDrawingCache();
}

// At 2x the blended layers beneath a cap's opaque skirt and face leave out the pixels
// those cover whole: every pixel comes out as with each layer drawn whole (the same
// cap under a skew too small to move a pixel, which is drawn in place and whole; its
// own rounding aside).
TEST(DrawKeycap, OnPixelsLeavingOutWhatTheFaceCoversChangesNoPixel) {
    const auto voice = inputsFor(F::voiceInput, {K::optionR()});
    const auto meeting = inputsFor(F::meetingRecording, {}, MeetingHotkey::fallback(),
                                   MeetingHotkeyModifier::rightShift);
    struct Case {
        const char* id;
        KeycapRenderInputs inputs;
        std::optional<Point> pointer;  // relative to the cap's centre
        double presence;
    };
    const Case cases[] = {{"2-5", voice, std::nullopt, 0},      {"2-5", voice, Point{3, -4}, 1},
                          {"4-5", voice, Point{60, 10}, 0.4},     {"1-0", voice, Point{-30, 25}, 1},
                          {"3-11", meeting, Point{0, 0}, 1},      {"2-3", meeting, Point{-20, -50}, 0.7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const KeyCap& k = cap(c.id);
        // The cap's kept image starts on a whole pixel, where an image drawn in place
        // starts too.
        const bool bound = keycapVisualState(k, c.inputs).isBound();
        const double reach = 1.5 * (bound ? 9 : StageConstants::keyShadowRadiusBase) * s + (bound ? 5 : 3) * s + 2;
        const Rect r(40 + reach, 40 + reach, k.rect(kOrigin).width(), k.rect(kOrigin).height());
        std::optional<Point> pointer;
        if (c.pointer) pointer = Point{r.midX() + c.pointer->x, r.midY() + c.pointer->y};
        auto draw = [&](bool skewed) {
            cairo_detail::clearDrawingCache();
            auto canvas = std::make_unique<CairoCanvas>(Size{200, 140}, 2, Appearance::light);
            if (skewed) canvas->concat(Transform{1, 1e-12, 0, 1, 0, 0});
            drawKeycap(*canvas, k, r, {pointer, c.presence}, c.inputs);
            return canvas;
        };
        // The skew's own rounding moves a channel by 1/255 at most.
        EXPECT_LE(testing::largestDifference(*draw(false), *draw(true)), 1.5 / 255);
    }
    cairo_detail::clearDrawingCache();
}

// A cap composed for its kept image lays its skirt down from an image kept per size,
// colour and place within the pixel: it comes out as the cap drawn in place (under a
// skew too small to move a pixel, where the skirt is filled as it is), within 2/255 in
// a few pixels, at every scale, in both appearances, wherever the cap stands.
TEST(DrawKeycap, OnPixelsTheKeptSkirtDrawsAsTheFilledOne) {
    const auto voice = inputsFor(F::voiceInput, {K::optionR()});
    struct Case {
        const char* id;  // plain, candidate and bound caps, narrow and wide
        double scale;
        Appearance appearance;
        Point corner;  // where the cap's image starts, in points
        std::optional<Point> pointer;  // relative to the cap's centre
    };
    const Case cases[] = {{"2-5", 1, Appearance::light, {40, 40}, std::nullopt},
                          {"2-5", 1, Appearance::dark, {40.3, 41.7}, Point{30, -5}},
                          {"4-3", 1, Appearance::light, {40.55, 40.2}, Point{-90, 20}},
                          {"4-5", 1.5, Appearance::dark, {40.1, 40.9}, Point{10, 10}},
                          {"1-0", 2, Appearance::light, {40.25, 40.6}, Point{-30, 25}},
                          {"4-5", 2, Appearance::dark, {40.7, 40.35}, std::nullopt},
                          {"4-3", 2, Appearance::dark, {40, 40.5}, Point{120, -40}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " at " + std::to_string(c.scale));
        const KeyCap& k = cap(c.id);
        const bool bound = keycapVisualState(k, voice).isBound();
        const double reach = 1.5 * (bound ? 9 : StageConstants::keyShadowRadiusBase) * s + (bound ? 5 : 3) * s + 2;
        // Whole pixels at the image's corner, where the drawing in place starts too.
        const double x = std::round(c.corner.x * c.scale) / c.scale, y = std::round(c.corner.y * c.scale) / c.scale;
        const Rect r(x + reach, y + reach, k.rect(kOrigin).width(), k.rect(kOrigin).height());
        std::optional<Point> pointer;
        if (c.pointer) pointer = Point{r.midX() + c.pointer->x, r.midY() + c.pointer->y};
        auto draw = [&](bool skewed) {
            cairo_detail::clearDrawingCache();
            auto canvas = std::make_unique<CairoCanvas>(Size{360, 140}, c.scale, c.appearance);
            if (skewed) canvas->concat(Transform{1, 1e-12, 0, 1, 0, 0});
            drawKeycap(*canvas, k, r, {pointer, 1}, voice);
            return canvas;
        };
        const auto kept = draw(false), inPlace = draw(true);
        EXPECT_LE(testing::largestDifference(*kept, *inPlace), 2.0 / 255);
        int off = 0;
        for (int py = 0; py < kept->pixelHeight(); ++py)
            for (int px = 0; px < kept->pixelWidth(); ++px) {
                const Rgba a = kept->pixel(px, py), b = inPlace->pixel(px, py);
                if (std::max({std::abs(a.r * a.a - b.r * b.a), std::abs(a.g * a.a - b.g * b.a),
                              std::abs(a.b * a.a - b.b * b.a), std::abs(a.a - b.a)}) > 1.5 / 255)
                    ++off;
            }
        EXPECT_LE(off, 8);
    }
    cairo_detail::clearDrawingCache();
}

// While the light fades, every frame gives every cap a new light that no later frame
// looks up: those caps are not kept in the drawing cache (where each would take new
// memory and push out images that are looked up), yet each frame draws as before,
// also once the memory its caps were composed on has served other caps; at rest the
// caps are kept again.
TEST(DrawKeycap, OnPixelsCapsUnderAFadingLightAreNotKept) {
    const auto voice = inputsFor(F::voiceInput, {K::optionR()});
    const Rect home = cap("2-5").rect(kOrigin);
    const Point pointer{home.midX() + 7, home.midY() - 3};
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        auto frame = [&](double presence) {
            auto canvas = std::make_unique<CairoCanvas>(Size{760, 300}, scale, Appearance::dark);
            for (const auto& c : KeyCap::keys()) drawKeycap(*canvas, c, c.rect(kOrigin), {pointer, presence}, voice);
            return canvas;
        };
        cairo_detail::clearDrawingCache();
        const auto first = frame(0.45);
        EXPECT_EQ(DrawingCache::shared().count("keycap|"), 0u);
        // Other lights take the memory over, then the first light comes back.
        for (const double p : {0.6, 0.75, 0.9}) frame(p);
        EXPECT_EQ(testing::largestDifference(*first, *frame(0.45)), 0);
        // As the caps drew when kept: each in an image of its own (on whole pixels,
        // so that it falls on the pixels it falls on in the frame) laid down in turn.
        auto kept = std::make_unique<CairoCanvas>(Size{760, 300}, scale, Appearance::dark);
        for (const auto& c : KeyCap::keys()) {
            const Rect r = c.rect(kOrigin), around = r.insetBy(-30, -30);
            const Rect whole(std::floor(around.minX()), std::floor(around.minY()), std::ceil(around.width()),
                             std::ceil(around.height()));
            kept->drawCached("asKept|" + c.id, whole,
                             [&](Canvas& into) { drawKeycap(into, c, r, {pointer, 0.45}, voice); });
        }
        EXPECT_EQ(testing::largestDifference(*first, *kept), 0);
        frame(1);
        EXPECT_GT(DrawingCache::shared().count("keycap|"), 0u);
    }
    cairo_detail::clearDrawingCache();
}

// The whole grid drawn at once makes its caps' new images together and lays them
// down as the caps drawn one by one do, pixel for pixel: at rest, under a fading light
// (on memory that earlier frames' caps leave behind) and at full light, at both
// scales and in both appearances.
TEST(DrawKeycaps, TheGridDrawsAsItsCapsDrawnOneByOne) {
    const auto voice = inputsFor(F::voiceInput, {K::optionR()});
    const auto meeting = inputsFor(F::meetingRecording, {}, MeetingHotkey::fallback(),
                                   MeetingHotkeyModifier::rightShift);
    const Rect g = cap("2-5").rect(kOrigin), space = cap("4-3").rect(kOrigin);
    struct Case {
        const char* what;
        std::optional<Point> pointer;
        double presence;
        const KeycapRenderInputs* inputs;
    };
    const Case cases[] = {{"at rest", std::nullopt, 0, &voice},
                          {"fading in over G", Point{g.midX() + 7, g.midY() - 3}, 0.45, &voice},
                          {"fading on", Point{g.midX() + 12, g.midY()}, 0.6, &voice},
                          {"full over G", Point{g.midX() + 3, g.midY() + 2}, 1, &voice},
                          {"full, moved on", Point{g.midX() + 8, g.midY() + 2}, 1, &voice},
                          {"full over the space bar, a draft", Point{space.midX(), space.midY()}, 1, &meeting},
                          {"fading out, a draft", Point{space.midX() - 30, space.midY()}, 0.2, &meeting}};
    for (const double scale : {1.0, 2.0})
        for (const Appearance look : {Appearance::light, Appearance::dark}) {
            SCOPED_TRACE(std::to_string(scale) + (look == Appearance::dark ? "x dark" : "x light"));
            auto frame = [&](const Case& c, bool together) {
                auto canvas = std::make_unique<CairoCanvas>(Size{760, 300}, scale, look);
                canvas->fill(Path::rect(Rect(0, 0, 760, 300)), Color::black(0.6));
                const KeyLight light{c.pointer, c.presence};
                if (together)
                    drawKeycaps(*canvas, kOrigin, light, *c.inputs);
                else
                    for (const auto& k : KeyCap::keys()) drawKeycap(*canvas, k, k.rect(kOrigin), light, *c.inputs);
                return canvas;
            };
            cairo_detail::clearDrawingCache();
            std::vector<std::unique_ptr<CairoCanvas>> alone;
            for (const auto& c : cases) alone.push_back(frame(c, false));
            cairo_detail::clearDrawingCache();
            for (std::size_t i = 0; i < std::size(cases); ++i) {
                SCOPED_TRACE(cases[i].what);
                EXPECT_EQ(testing::largestDifference(*alone[i], *frame(cases[i], true)), 0);
            }
        }
    cairo_detail::clearDrawingCache();
}

// Where the processor has AVX2 the caps' masks are blended in its wider lanes: every
// pixel comes out as from the narrow loops, for each join (shadow, rim light and
// shade, plateau light and shade), fading or full, in both appearances.
TEST(DrawKeycaps, TheWideLanesDrawEveryPixelAsTheNarrowOnes) {
    allowWideLanes(true);
    if (!wideLanes()) GTEST_SKIP() << "no AVX2 here";
    const auto voice = inputsFor(F::voiceInput, {K::optionR()});
    const auto meeting =
        inputsFor(F::meetingRecording, {}, MeetingHotkey::fallback(), MeetingHotkeyModifier::rightShift);
    const Rect g = cap("2-5").rect(kOrigin), space = cap("4-3").rect(kOrigin);
    struct Case {
        const char* what;
        Point pointer;
        double presence;
        const KeycapRenderInputs* inputs;
    };
    const Case cases[] = {{"fading in over G", Point{g.midX() + 7, g.midY() - 3}, 0.45, &voice},
                          {"full at G's corner", Point{g.minX() + 1.3, g.minY() + 0.7}, 1, &voice},
                          {"full over the space bar, a draft", Point{space.midX(), space.midY()}, 1, &meeting},
                          {"fading out far off", Point{700, 20}, 0.2, &meeting}};
    for (const double scale : {1.0, 2.0})
        for (const Appearance look : {Appearance::light, Appearance::dark})
            for (const auto& c : cases) {
                SCOPED_TRACE(std::to_string(scale) + (look == Appearance::dark ? "x dark, " : "x light, ") + c.what);
                auto frame = [&](bool wide) {
                    allowWideLanes(wide);
                    cairo_detail::clearDrawingCache();
                    auto canvas = std::make_unique<CairoCanvas>(Size{760, 300}, scale, look);
                    canvas->fill(Path::rect(Rect(0, 0, 760, 300)), Color::black(0.6));
                    drawKeycaps(*canvas, kOrigin, {c.pointer, c.presence}, *c.inputs);
                    allowWideLanes(true);
                    return canvas;
                };
                EXPECT_EQ(testing::largestDifference(*frame(false), *frame(true)), 0);
            }
    cairo_detail::clearDrawingCache();
}

// The caps of the voice binding with the pointer over one of them, lit at `presence`.
std::unique_ptr<CairoCanvas> voiceCapsLit(Appearance appearance, double scale, double presence) {
    const auto voice = inputsFor(F::voiceInput, {K::optionR()});
    const Rect g = cap("2-5").rect(kOrigin);
    auto canvas = std::make_unique<CairoCanvas>(Size{760, 300}, scale, appearance);
    canvas->fill(Path::rect(Rect(0, 0, 760, 300)), Color::black(0.6));
    drawKeycaps(*canvas, kOrigin, {Point{g.midX() + 7, g.midY() - 3}, presence}, voice);
    return canvas;
}

// Once the light holds still, the memory the fade composed its caps on (faulted in
// already) serves the caps' new images, which draw as on fresh memory.
TEST(DrawKeycaps, TheFadesMemoryServesTheCapsOnceTheLightHoldsStill) {
    auto frame = [](double scale, double presence) { return voiceCapsLit(Appearance::dark, scale, presence); };
    cairo_detail::clearDrawingCache();
    const auto fresh = frame(2, 1);
    cairo_detail::clearDrawingCache();
    frame(2, 0.5);
    EXPECT_EQ(cairo_detail::drawingCacheUse().spareBytes, 0u) << "the fade keeps its memory while it runs";
    // Still at another scale: the fade's memory is offered, none of it of a size wanted.
    frame(1, 1);
    const std::size_t offered = cairo_detail::drawingCacheUse().spareBytes;
    EXPECT_GT(offered, 0u);
    const auto onSpare = frame(2, 1);
    EXPECT_LT(cairo_detail::drawingCacheUse().spareBytes, offered) << "the caps were made on new memory";
    EXPECT_EQ(testing::largestDifference(*fresh, *onSpare), 0);
    cairo_detail::clearDrawingCache();
}

// A fade that starts after the light held still (the pointer leaving, the next hover)
// composes its caps on the memory let go of then, not on fresh memory, and draws as
// on fresh memory though that memory holds the caps of another light.
TEST(DrawKeycaps, AFadeAfterTheLightHeldStillComposesOnTheMemoryLetGo) {
    auto frame = [](double scale, double presence) { return voiceCapsLit(Appearance::light, scale, presence); };
    // Each fade from no memory at all: the light held still lets go of any fade's
    // memory, and the cache lets go of that.
    auto fromNothing = [&] {
        frame(1, 1);
        cairo_detail::clearDrawingCache();
    };
    fromNothing();
    const auto fresh = frame(2, 0.2);
    fromNothing();
    frame(2, 0.45);
    // Still at another scale: the fade's memory is offered, none of it of a size the
    // still caps want.
    frame(1, 1);
    const std::size_t offered = cairo_detail::drawingCacheUse().spareBytes;
    ASSERT_GT(offered, 0u);
    const auto onSpare = frame(2, 0.2);
    EXPECT_LT(cairo_detail::drawingCacheUse().spareBytes, offered / 4) << "the fade took fresh memory";
    EXPECT_EQ(testing::largestDifference(*fresh, *onSpare), 0);
    cairo_detail::clearDrawingCache();
}

class KeyboardStackTest : public ::testing::Test {
protected:
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    ui::HostingView host;
    std::vector<K> taps;

    void show(F feature, ui::Animated presence = ui::Animated::fixed(0), std::optional<Point> pointer = {}) {
        host.setRootView(keyboardStack(kOrigin, inputsFor(feature), pointer, presence,
                                       [this](const K& key) { taps.push_back(key); }));
        host.setFrameSize({760, 300});
    }
    void click(Point p) {
        host.handle(ui::Event::mouse(ui::Event::Type::leftMouseDown, p));
        host.handle(ui::Event::mouse(ui::Event::Type::leftMouseUp, p));
    }
    void clickCap(const char* id) {
        const Rect r = cap(id).rect(kOrigin);
        click({r.midX(), r.midY()});
    }
};

TEST_F(KeyboardStackTest, ClicksReachOnlyInteractiveCaps) {
    show(F::voiceInput);
    for (const char* id : {"3-11", "4-4", "0-0", "1-0", "4-0"}) clickCap(id);
    EXPECT_EQ(taps, (std::vector<K>{K::shiftR(), K::commandR(), K::character(C::backtick), K::tab(), K::controlL()}));
    taps.clear();
    // Left Command, Delete, Return, a letter, left Option and the space bar: nothing.
    for (const char* id : {"4-2", "0-13", "2-12", "2-5", "4-1", "4-3"}) clickCap(id);
    // Between Q and W, and on a cap's rounded corner.
    const Rect q = cap("1-1").rect(kOrigin);
    click({q.maxX() + KeyCap::gap() / 2, q.midY()});
    click({q.minX() + 0.3, q.minY() + 0.3});
    EXPECT_TRUE(taps.empty());

    show(F::meetingRecording);
    for (const char* id : {"2-5", "4-1", "4-3", "1-13", "4-2"}) clickCap(id);
    EXPECT_EQ(taps,
              (std::vector<K>{K::character(C::g), K::optionL(), K::character(C::space), K::character(C::backslash)}));
}

TEST_F(KeyboardStackTest, LegendsSitOnThePlateausInTheirColours) {
    host.setRootView(
        keyboardStack(kOrigin, inputsFor(F::voiceInput, {K::optionR()}), {}, ui::Animated::fixed(0), nullptr));
    host.setFrameSize({760, 300});
    RecordingCanvas canvas(Appearance::light);
    host.draw(canvas);
    std::map<std::string, RecordingCanvas::Item> texts;
    for (const auto& item : canvas.items())
        if (item.op == "text") texts[item.text] = item;
    EXPECT_EQ(texts.at("⌥").color, (Rgba{1, 1, 1, 1}));     // the last "⌥" is right Option, bound
    EXPECT_NEAR(texts.at("Q").color.a, 0.85 * 0.65, 1e-9);  // a letter is not clickable here
    EXPECT_NEAR(texts.at("⇧").color.a, 0.85, 1e-9);
    // "Q" at the top centre of its plateau, 2 pt down.
    const Rect plateau = cap("1-1").plateauRect(kOrigin);
    EXPECT_NEAR(texts.at("Q").bounds.minY(), plateau.minY() + 2, 1e-9);
    EXPECT_NEAR(texts.at("Q").bounds.midX(), plateau.midX(), 1e-9);
    // "!" above "1", 3 pt in from the plateau's leading edge.
    const Rect one = cap("0-1").plateauRect(kOrigin);
    EXPECT_NEAR(texts.at("!").bounds.minX(), one.minX() + 3, 1e-9);
    EXPECT_LT(texts.at("!").bounds.minY(), texts.at("1").bounds.minY());
    // The legends take no clicks.
    EXPECT_TRUE(host.rootView()->findAll("hitTesting").size() == 1);
}

TEST_F(KeyboardStackTest, TheCapsAreRedrawnForEveryValueOfTheLightsPresence) {
    bool lit = false;
    const Rect g = cap("2-5").plateauRect(kOrigin);
    host.setRootBuilder([&] {
        return keyboardStack(kOrigin, inputsFor(F::voiceInput), Point{g.midX(), g.midY()},
                             {lit ? 1.0 : 0.0, Animation::easeOut(0.22), lit ? 1.0 : 0.0}, nullptr);
    });
    host.setFrameSize({760, 300});
    auto presence = [&] {
        return static_cast<const ui::AnimatedScalar*>(host.rootView()->findAll("animatedScalar").at(0))->currentValue();
    };
    auto glow = [&] {
        RecordingCanvas canvas(Appearance::light);
        host.draw(canvas);
        double most = 0;
        for (const auto& item : canvas.items())
            if (item.op == "fill" && item.blend == BlendMode::screen && item.color.r == 1)
                most = std::max(most, item.color.a);
        return most;
    };
    EXPECT_EQ(glow(), 0);
    lit = true;
    host.rebuild();
    loop.advance(0.08);
    const double mid = presence();
    EXPECT_GT(mid, 0.2);
    EXPECT_LT(mid, 1);
    EXPECT_NEAR(glow(), 0.1 * mid, 1e-9);
    loop.advance(0.3);
    EXPECT_EQ(presence(), 1);
    EXPECT_NEAR(glow(), 0.1, 1e-12);
}

TEST(KeyboardBoardViews, TheBoardAndTheWellStandAroundTheGrid) {
    ManualMainLoop loop;
    ScopedMainLoop scoped(loop);
    ui::HostingView host;
    const double boardTop = 213.675, originX = 532, contentH = 191 * s;
    host.setRootView(ui::zstack({board(originX, boardTop, contentH, std::nullopt, ui::Animated::fixed(0)),
                                 keyContainer({originX, boardTop + 33 * s})},
                                ui::Alignment::topLeading()));
    host.setFrameSize({1200, 700});
    const auto frames = host.rootView()->findAll("frame");
    ASSERT_EQ(frames.size(), 2u);
    const Rect boardFrame = frames[0]->frame(), well = frames[1]->frame();
    EXPECT_NEAR(boardFrame.minX(), originX - 7 * s, 1e-9);
    EXPECT_NEAR(boardFrame.minY(), boardTop, 1e-9);
    EXPECT_NEAR(boardFrame.width(), 658.35 + 14 * s, 1e-9);
    EXPECT_NEAR(boardFrame.height(), 272.65, 1e-9);
    EXPECT_NEAR(well.midX(), originX + 658.35 / 2, 1e-9);
    EXPECT_NEAR(well.width(), 658.35 + 2 * s, 1e-9);
    EXPECT_NEAR(well.height(), 5 * 43.89 + 2 * s, 1e-9);

    CairoCanvas pixels({1200, 700}, 1, Appearance::dark);
    pixels.fill(Path::rect(Rect(0, 0, 1200, 700)), Color::white(0.5));
    host.draw(pixels);
    // The board's grey, the well's black, and the ambient shadow below the board.
    EXPECT_NEAR(pixels.pixel(static_cast<int>(originX), static_cast<int>(boardTop + 10)).r, 0.12, 0.02);
    EXPECT_LT(pixels.pixel(static_cast<int>(well.midX()), static_cast<int>(well.midY())).r, 0.01);
    EXPECT_LT(pixels.pixel(static_cast<int>(boardFrame.midX()), static_cast<int>(boardFrame.maxY() + 12)).r, 0.48);
    // The top-left edge catches the light; the bottom-right edge is shaded.
    const double top =
        pixels.pixel(static_cast<int>(boardFrame.minX() + 40), static_cast<int>(boardFrame.minY() + 1)).r;
    const double bottom =
        pixels.pixel(static_cast<int>(boardFrame.maxX() - 40), static_cast<int>(boardFrame.maxY() - 1)).r;
    EXPECT_GT(top, 0.14);
    EXPECT_LT(bottom, 0.11);
}

// A gliding board is drawn as it is, its shadow left out under the opaque face; a
// board standing still is laid down from its kept image. Both draw the same board,
// in both appearances, at both scales.
TEST(KeyboardBoardViews, AGlidingBoardDrawsAsTheBoardKeptStandingStill) {
    ManualMainLoop loop;
    ScopedMainLoop scoped(loop);
    const double contentH = 191 * s;
    const Size window{760, 420};
    for (Appearance look : {Appearance::light, Appearance::dark})
        for (double scale : {1.0, 2.0}) {
            SCOPED_TRACE(std::to_string(int(scale)) + (look == Appearance::dark ? "x dark" : "x light"));
            cairo_detail::clearDrawingCache();
            auto drawnAt = [&](double originX, double boardTop) {
                ui::HostingView host;
                host.setRootView(board(originX, boardTop, contentH, std::nullopt, ui::Animated::fixed(0)));
                host.setFrameSize(window);
                auto c = std::make_unique<CairoCanvas>(window, scale, look);
                c->fill(Path::rect(Rect(0, 0, window.width, window.height)), Color::white(0.5));
                host.draw(*c);
                return c;
            };
            // The board's corner on the quarter pixels a kept image is placed on.
            drawnAt(40.25 + 7 * s, 50.75);
            const auto gliding = drawnAt(47.5 + 7 * s, 55.25);
            const std::size_t kept = cairo_detail::drawingCacheUse().entries;
            const auto still = drawnAt(47.5 + 7 * s, 55.25);
            EXPECT_GT(cairo_detail::drawingCacheUse().entries, kept) << "the board standing still was not kept";
            EXPECT_LE(testing::largestDifference(*gliding, *still), 2.5 / 255);
        }
}

// A turn leaves the board where the next page rests it and a turn back brings it
// to where it stood: there it is still, laid down from its kept image, as before
// the turn; a place it never stood on draws it anew.
TEST(KeyboardBoardViews, ABoardTurnedBackToWhereItStoodIsStillThere) {
    const Size window{1400, 700};
    const double contentH = 191 * s;
    const Rect first = boardFrame(311, 97.25, contentH), next = boardFrame(603, 131.5, contentH),
               elsewhere = boardFrame(450, 120, contentH);
    const KeyLight light{std::nullopt, 0};
    auto onPixels = [&](const Rect& f) {
        CairoCanvas c(window, 1, Appearance::light);
        c.save();
        c.translate(f.minX(), f.minY());
        drawBoard(c, f, light);
        c.restore();
    };
    // What the frame's display list sees of the board (it decides as the pixels will).
    auto listed = [&](const Rect& f) {
        DamageCanvas d(1, Appearance::light);
        d.translate(f.minX(), f.minY());
        drawBoard(d, f, light);
        return d.marks();
    };
    onPixels(first);
    onPixels(first);
    const auto still = listed(first);
    onPixels(next);
    onPixels(next);
    const auto back = listed(first);
    EXPECT_TRUE(back == still) << "turned back, the board is drawn anew";
    // Drawn anew, the board's face is drawn in parts rather than laid down whole.
    EXPECT_NE(listed(elsewhere).size(), still.size()) << "a place the board never stood on counts as still";
}

// On pixels the edge's light is composed only where its blurred stroke reaches (the
// corners whole): the same pixels as the bands composed whole, which a canvas that
// cannot tell where its pixels lie still draws (a display list replayed later). On
// whole and on fractional places, at both scales, in both looks, under lights from
// every side; and a new light marks far less of the window as changed.
TEST(KeyboardBoardViews, TheEdgeComposedWhereItReachesDrawsAsTheWholeBands) {
    const Size window{820, 420};
    const double contentH = 191 * s;
    const Point places[] = {{60, 40}, {61.25, 40.5}, {60.675, 39.325}};
    const std::optional<Point> pointers[] = {std::nullopt, Point{90, 60}, Point{700, 330}, Point{400, 45}};
    for (Appearance look : {Appearance::light, Appearance::dark})
        for (double scale : {1.0, 2.0})
            for (const Point& at : places) {
                const Rect frame = boardFrame(at.x, at.y, contentH);
                SCOPED_TRACE(std::to_string(int(scale)) + "x at " + std::to_string(at.x) + "," + std::to_string(at.y));
                auto onPixels = [&](const KeyLight& light, bool replayed) {
                    auto c = std::make_unique<CairoCanvas>(window, scale, look);
                    c->fill(Path::rect(Rect(0, 0, window.width, window.height)), Color::white(0.5));
                    c->save();
                    c->translate(frame.minX(), frame.minY());
                    if (replayed) {
                        DeferredCanvas list(scale, look);
                        drawBoard(list, frame, light);
                        list.replay(*c);
                    } else {
                        drawBoard(*c, frame, light);
                    }
                    c->restore();
                    return c;
                };
                for (const auto& pointer : pointers) {
                    const KeyLight light{pointer, pointer ? 1.0 : 0.0};
                    onPixels(light, false);  // the board stands still from here on
                    EXPECT_LE(testing::largestDifference(*onPixels(light, false), *onPixels(light, true)), 1.5 / 255);
                }
            }
    // Across the board, one light to another: what changed lies along the edge,
    // not over the whole depth of the bands the corners need.
    const Rect frame = boardFrame(60, 40, contentH);
    auto marks = [&](const KeyLight& light) {
        auto d = std::make_unique<DamageCanvas>(2, Appearance::light);
        d->translate(frame.minX(), frame.minY());
        drawBoard(*d, frame, light);
        return d;
    };
    const auto before = marks({Point{90, 60}, 1}), after = marks({Point{700, 330}, 1});
    const int w = int(window.width * 2), h = int(window.height * 2);
    std::vector<char> changed(std::size_t(w) * std::size_t(h), 0);
    for (const Rect& a : DamageCanvas::changed(*before, *after))
        for (int y = std::max(0, int(a.minY())); y < std::min(h, int(std::ceil(a.maxY()))); ++y)
            for (int x = std::max(0, int(a.minX())); x < std::min(w, int(std::ceil(a.maxX()))); ++x)
                changed[std::size_t(y) * std::size_t(w) + std::size_t(x)] = 1;
    const double pixels = double(std::count(changed.begin(), changed.end(), 1));
    const double depth = 10 * s + 2 * s + 2;
    const double bands = 2 * (frame.width() + frame.height() - 2 * depth) * depth * 4;  // device pixels at 2x
    EXPECT_GT(pixels, 0);
    EXPECT_LT(pixels, 0.6 * bands);
}

// A window drawing parts of itself again under a new light: the edge light changes
// in a part that meets the board's edge, and a part inside the board leaves the
// edge as it was.
TEST(KeyboardBoardViews, PartsDrawnAgainLightTheEdgeWhereTheyMeetIt) {
    const Rect frame = boardFrame(60, 40, 191 * s);
    const Size window{760, 420};
    const KeyLight from{Point{80, 60}, 1}, to{Point{600, 300}, 1};
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(std::to_string(int(scale)) + "x");
        auto drawn = [&](const KeyLight& light) {
            auto c = std::make_unique<CairoCanvas>(window, scale, Appearance::light);
            c->fill(Path::rect(Rect(0, 0, window.width, window.height)), Color::white(0.5));
            c->save();
            c->translate(frame.minX(), frame.minY());
            drawBoard(*c, frame, light);
            c->restore();
            return c;
        };
        auto redrawn = [&](const std::vector<Rect>& areas) {
            auto c = drawn(from);
            c->redraw(areas, [&](Canvas& canvas) {
                canvas.fill(Path::rect(Rect(0, 0, window.width, window.height)), Color::white(0.5));
                canvas.save();
                canvas.translate(frame.minX(), frame.minY());
                drawBoard(canvas, frame, to);
                canvas.restore();
            });
            return c;
        };
        const auto before = drawn(from), after = drawn(to);
        const int topX = int((frame.midX()) * scale), topY = int((frame.minY() + 2) * scale);
        ASSERT_GT(testing::largestDifference(*before, *after), 0.02) << "the light does not move the edge's light";
        // Two parts, one far inside the board and one over the middle of its top edge.
        const Rect inside(frame.midX() * scale - 20, frame.midY() * scale - 20, 40, 40);
        const Rect edge(topX - 10, frame.minY() * scale - 4, 20, 12 * scale);
        const auto both = redrawn({inside, edge});
        const auto inner = redrawn({inside});
        EXPECT_NEAR(both->pixel(topX, topY).r, after->pixel(topX, topY).r, 1.0 / 255);
        EXPECT_NEAR(both->pixel(topX, topY).g, after->pixel(topX, topY).g, 1.0 / 255);
        EXPECT_EQ(inner->pixel(topX, topY), before->pixel(topX, topY));
    }
}

}  // namespace
}  // namespace sivo
