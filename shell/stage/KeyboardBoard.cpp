#include "shell/stage/KeyboardBoard.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "platform/graphics/CairoCanvas.h"
#include "platform/graphics/DamageCanvas.h"
#include "platform/graphics/DrawingKey.h"
#include "platform/graphics/DrawingTeam.h"
#include "platform/graphics/WideLanes.h"
#include "platform/ui/ViewKit.h"
#include "shell/stage/KeyboardStage.h"
#include "shell/stage/StageConstants.h"

namespace sivo {

namespace {

using K = StageConstants;
constexpr double s = K::keyboardScale;
constexpr double kHalfRoot = 0.70710678118654752;

Color color(const Rgba& c, double opacity = 1) { return Color::srgb(c.r, c.g, c.b, c.a * opacity); }

Path moved(const Path& path, double dx, double dy) { return path.transformed(Transform::translation(dx, dy)); }

// The four keys of the hot key's modifier step and the modifier each stands for.
std::optional<MeetingHotkeyModifier> hotkeyModifier(const KeyboardKeyID& key) {
    switch (key.kind()) {
        case KeyboardKeyID::Kind::shiftR: return MeetingHotkeyModifier::rightShift;
        case KeyboardKeyID::Kind::controlR: return MeetingHotkeyModifier::rightControl;
        case KeyboardKeyID::Kind::optionL: return MeetingHotkeyModifier::leftOption;
        case KeyboardKeyID::Kind::commandR: return MeetingHotkeyModifier::rightCommand;
        default: return std::nullopt;
    }
}

// A layer with a blend mode (and blur) around what `draw` paints.
template <class F>
void inLayer(Canvas& canvas, BlendMode blend, double blur, F draw) {
    canvas.beginLayer(LayerStyle{1, blend, blur, 0});
    draw();
    canvas.endLayer();
}

// Where user point `at` lands in device pixels, and the pixels a point along each
// axis, on an upright pixel canvas (no turn or shear); none on any other canvas.
struct UprightPixels {
    Point at;
    double sx, sy;
};
std::optional<UprightPixels> uprightPixels(Canvas& canvas, Point at = {0, 0}) {
    auto* pixels = dynamic_cast<CairoCanvas*>(&canvas);
    if (!pixels) return std::nullopt;
    const Point o = pixels->toDevice(at), ex = pixels->toDevice({at.x + 1, at.y}),
                ey = pixels->toDevice({at.x, at.y + 1});
    if (ex.y != o.y || ey.x != o.x) return std::nullopt;
    return UprightPixels{o, ex.x - o.x, ey.y - o.y};
}

// Leaves out of the clip the device pixels that an opaque fill of `rect` rounded by
// `radius` covers whole (kept a pixel clear of its edges and curves, where coverage
// may fall short): whatever lies beneath them is painted over, so the blended layers
// below need not reach them, and the pixels come out the same. Only on an upright
// pixel canvas of 1.5 pixels a point or more: at 1x the clip costs what it saves.
void clipOutCovered(Canvas& canvas, const Rect& rect, double radius) {
    const auto upright = uprightPixels(canvas);
    if (!upright || upright->sx < 1.5 || upright->sy < 1.5) return;
    const Point o = upright->at;
    const double sx = upright->sx, sy = upright->sy;
    const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
    const double x0 = o.x + rect.minX() * sx, x1 = o.x + rect.maxX() * sx;
    const double y0 = o.y + rect.minY() * sy, y1 = o.y + rect.maxY() * sy;
    const double rx = r * sx, ry = r * sy, c = 1 - kHalfRoot, m = 1;
    // Three nested rectangles inside the shape (full width, full height, and out to
    // the corners' 45-degree points), taken in to whole pixels: a staircase.
    const double l1 = std::ceil(x0 + m), l2 = std::ceil(x0 + c * rx + m), l3 = std::ceil(x0 + rx + m);
    const double r1 = std::floor(x1 - m), r2 = std::floor(x1 - c * rx - m), r3 = std::floor(x1 - rx - m);
    const double t1 = std::ceil(y0 + m), t2 = std::ceil(y0 + c * ry + m), t3 = std::ceil(y0 + ry + m);
    const double b1 = std::floor(y1 - m), b2 = std::floor(y1 - c * ry - m), b3 = std::floor(y1 - ry - m);
    if (!(l1 <= l2 && l2 <= l3 && l3 < r3 && r3 <= r2 && r2 <= r1 && t1 <= t2 && t2 <= t3 && t3 < b3 && b3 <= b2 &&
          b2 <= b1))
        return;
    auto user = [&](double dx, double dy) { return Point{(dx - o.x) / sx, (dy - o.y) / sy}; };
    // Everything around, wound against the staircase: a hole under the winding rule.
    const double fx0 = std::floor(x0) - 4096, fx1 = std::ceil(x1) + 4096;
    const double fy0 = std::floor(y0) - 4096, fy1 = std::ceil(y1) + 4096;
    Path around;
    around.moveTo(user(fx0, fy0));
    around.lineTo(user(fx0, fy1));
    around.lineTo(user(fx1, fy1));
    around.lineTo(user(fx1, fy0));
    around.closeSubpath();
    const double stairs[][2] = {{l3, t1}, {r3, t1}, {r3, t2}, {r2, t2}, {r2, t3}, {r1, t3}, {r1, b3},
                                {r2, b3}, {r2, b2}, {r3, b2}, {r3, b1}, {l3, b1}, {l3, b2}, {l2, b2},
                                {l2, b3}, {l1, b3}, {l1, t3}, {l2, t3}, {l2, t2}, {l3, t2}};
    around.moveTo(user(stairs[0][0], stairs[0][1]));
    for (std::size_t i = 1; i < std::size(stairs); ++i) around.lineTo(user(stairs[i][0], stairs[i][1]));
    around.closeSubpath();
    canvas.clip(around);
}

// `rect` taken out to whole device pixels on an upright pixel canvas: a clip that
// only bounds the work, where nothing is drawn near its edges, costs no coverage
// mask along them.
Rect outToPixels(Canvas& canvas, const Rect& rect) {
    const auto upright = uprightPixels(canvas);
    if (!upright || upright->sx <= 0 || upright->sy <= 0) return rect;
    const Point o = upright->at;
    const double sx = upright->sx, sy = upright->sy;
    const double x0 = std::floor(o.x + rect.minX() * sx), x1 = std::ceil(o.x + rect.maxX() * sx);
    const double y0 = std::floor(o.y + rect.minY() * sy), y1 = std::ceil(o.y + rect.maxY() * sy);
    return Rect((x0 - o.x) / sx, (y0 - o.y) / sy, (x1 - x0) / sx, (y1 - y0) / sy);
}

}  // namespace

KeycapRenderInputs keycapRenderInputs(KeyFeature feature, const KeyboardKeySet& boundKeys,
                                      const MeetingHotkey& meetingHotkey,
                                      std::optional<MeetingHotkeyModifier> meetingDraftModifier) {
    KeycapRenderInputs inputs;
    inputs.feature = feature;
    const auto& candidates = candidateKeys(feature);
    inputs.candidateKeys = KeyboardKeySet(candidates.begin(), candidates.end());
    if (feature == KeyFeature::meetingRecording) {
        inputs.meetingParts = meetingHotkey.visualParts();
        inputs.meetingDraftModifier = meetingDraftModifier;
    } else {
        inputs.boundKeys = boundKeys;
    }
    return inputs;
}

KeycapRenderInputs keycapRenderInputs(const KeyboardStage& stage, KeyFeature feature) {
    return keycapRenderInputs(feature, stage.boundKeys(feature), stage.inputs().meetingHotkey(),
                              stage.meetingDraftModifier);
}

KeycapVisualState keycapVisualState(const KeyCap& cap, const KeycapRenderInputs& inputs) {
    using Kind = KeycapVisualState::Kind;
    if (!cap.interactive) return {};
    const KeyboardKeyID& key = *cap.interactive;
    const auto modifier = hotkeyModifier(key);
    if (inputs.feature == KeyFeature::meetingRecording && inputs.meetingDraftModifier) {
        if (key.isCharacter()) return {Kind::candidate, true};
        if (modifier) return {*modifier == *inputs.meetingDraftModifier ? Kind::bound : Kind::candidate, false};
        return {};
    }
    if (inputs.feature == KeyFeature::meetingRecording && inputs.meetingParts) {
        if (key.isCharacter())
            return key.characterKey() == inputs.meetingParts->character ? KeycapVisualState{Kind::bound, true}
                                                                        : KeycapVisualState{};
        if (modifier) return {inputs.meetingParts->modifiers.count(*modifier) ? Kind::bound : Kind::candidate, false};
        return {};
    }
    if (inputs.boundKeys.count(key)) return {Kind::bound, false};
    if (inputs.candidateKeys.count(key)) return {Kind::candidate, false};
    return {};
}

LightVector lightVector(Point p, const KeyLight& light) {
    if (!light.pointer) return {-kHalfRoot, -kHalfRoot, K::lightFloor};
    const double vx = light.pointer->x - p.x, vy = light.pointer->y - p.y;
    const double d = std::max(std::hypot(vx, vy), 0.0001);
    const double x = light.presence * (vx / d + kHalfRoot) - kHalfRoot;
    const double y = light.presence * (vy / d + kHalfRoot) - kHalfRoot;
    const double length = std::max(std::hypot(x, y), 0.0001);
    const double attent =
        K::lightFloor + light.presence * (K::lightPeak - K::lightFloor) * std::max(0.0, 1 - d / K::lightRange);
    return {x / length, y / length, attent};
}

double plateauLit(const Rect& plateau, const KeyLight& light) {
    if (!light.pointer) return 0;
    const double dx = std::max(std::abs(light.pointer->x - plateau.midX()) - plateau.width() / 2, 0.0);
    const double dy = std::max(std::abs(light.pointer->y - plateau.midY()) - plateau.height() / 2, 0.0);
    return light.presence * std::max(0.0, 1 - std::hypot(dx, dy) / K::lightRange);
}

namespace {

// The light's direction rounded to a 256th of a turn, its attenuation and a glow to
// a 256th: a pixel canvas keeps one image of a cap per rounded light, so caps far
// from a moving pointer are drawn from images, and no step shows.
constexpr double kLightSteps = 256;
constexpr double kTwoPi = 6.283185307179586;

int angleStep(double dx, double dy) {
    const int step = static_cast<int>(std::lround(std::atan2(dy, dx) / kTwoPi * kLightSteps));
    return (step % 256 + 256) % 256;
}
Vector direction(int step) { return {std::cos(step * kTwoPi / kLightSteps), std::sin(step * kTwoPi / kLightSteps)}; }
int levelStep(double v) { return static_cast<int>(std::lround(v * kLightSteps)); }

// The plateau's face, its hover glow and the state's tint: no blur, drawn for
// every light.
void paintFace(Canvas& canvas, const Rect& rect, KeycapVisualState state, LightVector lv, double glow) {
    const bool blue = state.isBound() && !state.meetingCharacter;
    const Path skirt = Path::roundedRect(rect, 3 * s);
    const double dx = lv.dx, dy = lv.dy;
    const double inset = 3.5 * s;
    const Rect plateauRect = rect.insetBy(inset, inset);
    const Path plateau = Path::roundedRect(plateauRect, 8.5 * s);
    // The plateau's face darkens away from the light.
    const double reach = (std::abs(dx) * plateauRect.width() + std::abs(dy) * plateauRect.height()) / 2;
    const Point mid{plateauRect.midX(), plateauRect.midY()};
    const bool dark = canvas.appearance() == Appearance::dark;
    const Rgba top = blue ? K::selPlateauTop : greyLevel(dark ? K::plateauDarkTop : K::plateauLightTop);
    const Rgba bottom = blue ? K::selPlateauBottom : greyLevel(dark ? K::plateauDarkBottom : K::plateauLightBottom);
    canvas.fill(plateau,
                Gradient::linear({{0, color(top)}, {1, color(bottom)}}, {mid.x - dx * reach, mid.y - dy * reach},
                                 {mid.x + dx * reach, mid.y + dy * reach}));

    std::optional<Color> tint;
    if (state.kind == KeycapVisualState::Kind::candidate)
        tint = state.meetingCharacter
                   ? color(K::meetingCharacterTintColor,
                           std::min(K::meetingCharacterCandidateOpacity + glow * K::meetingCharacterHoverBoost, 1.0))
                   : color(K::candidateTintColor,
                           std::min(K::candidateTintOpacity + glow * K::candidateTintHoverBoost, 1.0));
    else if (state.isBound() && state.meetingCharacter)
        tint = color(K::meetingCharacterTintColor, K::meetingCharacterSelectedOpacity);
    if (glow <= 0 && !tint) return;
    // The glow and the tint stay on the cap; the clip keeps their layers to it
    // rather than the whole canvas.
    canvas.save();
    canvas.clip(Path::rect(rect.insetBy(-1, -1)));
    if (glow > 0) {
        const Color white = Color::white(1, glow * K::plateauHoverLift);
        // White screened over the opaque face lands as white laid over it: on pixels
        // a plain fill, sparing a layer's surface and its composing.
        if (dynamic_cast<CairoCanvas*>(&canvas))
            canvas.fill(plateau, white);
        else
            inLayer(canvas, BlendMode::screen, 0, [&] { canvas.fill(plateau, white); });
    }
    if (tint) inLayer(canvas, K::candidateTintBlend, 0, [&] { canvas.fill(skirt, *tint); });
    canvas.restore();
}

// The blurred shapes a cap's light and shadow (and the board's shadow) are made
// of, drawn once per size and pixel scale, white or black at full strength; a cap
// under any light lays them down shifted and faded.
const Image& keptMask(const std::string& key, Size size, double reach, const std::function<void(Canvas&, Rect)>& draw,
                      double pixelScale) {
    static std::mutex mutex;
    static std::unordered_map<std::string, Image> masks;
    std::lock_guard lock(mutex);
    auto it = masks.find(key);
    if (it == masks.end()) {
        CairoCanvas c({size.width + 2 * reach, size.height + 2 * reach}, pixelScale, Appearance::light);
        draw(c, Rect(reach, reach, size.width, size.height));
        it = masks.emplace(key, c.image()).first;
    }
    return it->second;
}

// The bounds of a fresh cap image's own work, for laying its masks down by hand:
// a soft clip (the skirt, for the rim) or a clip of whole device pixels (the
// plateau's parts), and the opaque shape drawn over it all later (the skirt or the
// face), whose inside is left alone.
struct HandClip {
    const Path* soft = nullptr;
    Rect softRect;  // the soft clip's bounds
    std::optional<Rect> box;
    Rect cover;  // the opaque shape, rounded by coverRadius
    double coverRadius = 0;
    // The soft clip's coverage over the device pixels from (coverX, coverY), made once
    // for the blends that share it.
    mutable std::optional<CairoCanvas> coverage;
    mutable int coverX = 0, coverY = 0;
};

// One channel of x * y / 255, rounded as the rasteriser rounds.
inline int mul255(int x, int y) {
    const int t = x * y + 0x80;
    return (t + (t >> 8)) >> 8;
}
inline int div255(int t) { return (t + 0x80 + ((t + 0x80) >> 8)) >> 8; }

// The three joins a cap's masks make: its shadow (black, normal), its light (white,
// overlay) and its shade (black, multiply).
enum class HandBlend { blackOver, blackMultiply, whiteOverlay };

// One pixel of blendSpan, rounded as the rasteriser rounds each step.
inline std::uint32_t blendPixel(std::uint32_t dp, int sa, HandBlend how) {
    const int da = int(dp >> 24);
    std::uint32_t out = 0;
    for (int c = 0; c < 32; c += 8) {
        const int d = int((dp >> c) & 0xff);
        int v;
        if (how == HandBlend::whiteOverlay)
            v = c == 24 ? div255(255 * 255 - (255 - sa) * (255 - da))
                        : div255(2 * d < da ? 255 * d + sa * (255 - da + d) : 255 * sa + d * (255 - sa));
        else if (c != 24)
            v = mul255(d, 255 - sa);
        else if (how == HandBlend::blackOver)
            v = std::min(255, sa + mul255(d, 255 - sa));
        else
            v = std::min(255, mul255(sa, 255 - d) + mul255(d, 255 - sa)) + mul255(d, sa);
        out |= std::uint32_t(v) << c;
    }
    return out;
}

#if defined(__SSE2__)
inline __m128i mul255x8(__m128i x, __m128i y) {
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(x, y), _mm_set1_epi16(0x80));
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}
inline __m128i div255x8(__m128i t) {
    t = _mm_add_epi16(t, _mm_set1_epi16(0x80));
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}
// Two pixels' channels in 16-bit lanes: every product here stays below 65536.
inline __m128i blendTwo(__m128i d, __m128i sa, HandBlend how) {
    const __m128i full = _mm_set1_epi16(255);
    const __m128i alphaLanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
    const __m128i da = _mm_shufflehi_epi16(_mm_shufflelo_epi16(d, 0xff), 0xff);
    const __m128i inverse = _mm_sub_epi16(full, sa);
    auto pick = [](__m128i mask, __m128i a, __m128i b) {
        return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
    };
    if (how == HandBlend::whiteOverlay) {
        const __m128i dark = _mm_cmplt_epi16(_mm_add_epi16(d, d), da);
        const __m128i low =
            _mm_add_epi16(_mm_mullo_epi16(d, full), _mm_mullo_epi16(sa, _mm_add_epi16(_mm_sub_epi16(full, da), d)));
        const __m128i high = _mm_add_epi16(_mm_mullo_epi16(sa, full), _mm_mullo_epi16(d, inverse));
        const __m128i a = _mm_sub_epi16(_mm_set1_epi16(static_cast<short>(255 * 255)),
                                        _mm_mullo_epi16(inverse, _mm_sub_epi16(full, da)));
        return div255x8(pick(alphaLanes, a, pick(dark, low, high)));
    }
    const __m128i colour = mul255x8(d, inverse);
    __m128i a;
    if (how == HandBlend::blackOver)
        a = _mm_min_epi16(_mm_add_epi16(sa, colour), full);
    else
        a = _mm_add_epi16(_mm_min_epi16(_mm_add_epi16(mul255x8(sa, _mm_sub_epi16(full, d)), colour), full),
                          mul255x8(d, sa));
    return pick(alphaLanes, a, colour);
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
// The same three loops in AVX2's lanes, picked where the processor has it: a hover
// makes dozens of caps a frame, and these are most of each. Each returns where it
// stopped; the narrow loops finish the row.
#define SIVO_AVX2 __attribute__((target("avx2")))
#define SIVO_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

SIVO_AVX2_INLINE __m256i mul255x16(__m256i x, __m256i y) {
    const __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(x, y), _mm256_set1_epi16(0x80));
    return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
}
SIVO_AVX2_INLINE __m256i div255x16(__m256i t) {
    t = _mm256_add_epi16(t, _mm256_set1_epi16(0x80));
    return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
}
SIVO_AVX2_INLINE __m256i pickLanes(__m256i mask, __m256i a, __m256i b) { return _mm256_blendv_epi8(b, a, mask); }

// blendTwo on four pixels' channels.
template <HandBlend how>
SIVO_AVX2_INLINE __m256i blendFour(__m256i d, __m256i sa) {
    const __m256i full = _mm256_set1_epi16(255);
    const __m256i alphaLanes = _mm256_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0);
    const __m256i da = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(d, 0xff), 0xff);
    const __m256i inverse = _mm256_sub_epi16(full, sa);
    if constexpr (how == HandBlend::whiteOverlay) {
        const __m256i dark = _mm256_cmpgt_epi16(da, _mm256_add_epi16(d, d));
        const __m256i low = _mm256_add_epi16(_mm256_mullo_epi16(d, full),
                                             _mm256_mullo_epi16(sa, _mm256_add_epi16(_mm256_sub_epi16(full, da), d)));
        const __m256i high = _mm256_add_epi16(_mm256_mullo_epi16(sa, full), _mm256_mullo_epi16(d, inverse));
        const __m256i a = _mm256_sub_epi16(_mm256_set1_epi16(static_cast<short>(255 * 255)),
                                           _mm256_mullo_epi16(inverse, _mm256_sub_epi16(full, da)));
        return div255x16(pickLanes(alphaLanes, a, pickLanes(dark, low, high)));
    }
    const __m256i colour = mul255x16(d, inverse);
    __m256i a;
    if constexpr (how == HandBlend::blackOver)
        a = _mm256_min_epi16(_mm256_add_epi16(sa, colour), full);
    else
        a = _mm256_add_epi16(_mm256_min_epi16(_mm256_add_epi16(mul255x16(sa, _mm256_sub_epi16(full, d)), colour), full),
                             mul255x16(d, sa));
    return pickLanes(alphaLanes, a, colour);
}

// Unpacking and packing stay within each half of the register, so the pixels come
// back in their order.
template <HandBlend how>
SIVO_AVX2 int blendSpanWide(std::uint32_t* px, const std::uint32_t* sa, int n) {
    const __m256i zero = _mm256_setzero_si256();
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px + i));
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sa + i));
        const __m256i lo = blendFour<how>(_mm256_unpacklo_epi8(d, zero), _mm256_unpacklo_epi8(s, zero));
        const __m256i hi = blendFour<how>(_mm256_unpackhi_epi8(d, zero), _mm256_unpackhi_epi8(s, zero));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(px + i), _mm256_packus_epi16(lo, hi));
    }
    return i;
}

int blendSpanWide(std::uint32_t* px, const std::uint32_t* sa, int n, HandBlend how) {
    switch (how) {
        case HandBlend::blackOver: return blendSpanWide<HandBlend::blackOver>(px, sa, n);
        case HandBlend::blackMultiply: return blendSpanWide<HandBlend::blackMultiply>(px, sa, n);
        case HandBlend::whiteOverlay: return blendSpanWide<HandBlend::whiteOverlay>(px, sa, n);
    }
    return 0;
}

// Both rows there; `seen` gathers every mixed value.
SIVO_AVX2 int mixRowsWide(const std::uint32_t* upper, const std::uint32_t* lower, int wu, int wl, int n, int* out,
                          bool& any) {
    const __m256i up = _mm256_set1_epi32(wu), low = _mm256_set1_epi32(wl);
    __m256i seen = _mm256_setzero_si256();
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m256i a = _mm256_srli_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(upper + x)), 24);
        const __m256i b = _mm256_srli_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(lower + x)), 24);
        const __m256i v = _mm256_add_epi32(_mm256_madd_epi16(a, up), _mm256_madd_epi16(b, low));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), v);
        seen = _mm256_or_si256(seen, v);
    }
    any = !_mm256_testz_si256(seen, seen);
    return x;
}

// x * y / 255 in 32-bit lanes, both below 2^15.
SIVO_AVX2_INLINE __m256i mul255x8(__m256i x, __m256i y) {
    const __m256i t = _mm256_add_epi32(_mm256_madd_epi16(x, y), _mm256_set1_epi32(0x80));
    return _mm256_srli_epi32(_mm256_add_epi32(t, _mm256_srli_epi32(t, 8)), 8);
}

// The two texels of eight columns. The taps only move on, a texel a pixel at most
// where the mask is laid at its own scale (as the caps' are): eight columns' texels
// are then one load of the mixed row, shuffled, and the next eight another;
// elsewhere two gathers.
SIVO_AVX2 int sampleRowWide(const int* mixed, int count, const int* at, const float* keep, const float* take, int from,
                            int to, int alpha, const std::uint32_t* cover, std::uint32_t* out) {
    const __m256 toByte = _mm256_set1_ps(1.0f / 65536);
    const __m256i opacity = _mm256_set1_epi32(alpha);
    int i = from;
    for (; i + 8 <= to; i += 8) {
        const __m256i taps = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + i));
        const int first = at[i];
        __m256 here, next;
        if (at[i + 7] - first < 8 && first + 9 <= count) {
            const __m256i within = _mm256_sub_epi32(taps, _mm256_set1_epi32(first));
            const auto* row = reinterpret_cast<const __m256i*>(mixed + first);
            here = _mm256_cvtepi32_ps(_mm256_permutevar8x32_epi32(_mm256_loadu_si256(row), within));
            next = _mm256_cvtepi32_ps(_mm256_permutevar8x32_epi32(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mixed + first + 1)), within));
        } else {
            here = _mm256_cvtepi32_ps(_mm256_i32gather_epi32(mixed, taps, 4));
            next = _mm256_cvtepi32_ps(_mm256_i32gather_epi32(mixed + 1, taps, 4));
        }
        const __m256 v = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(here, _mm256_loadu_ps(keep + i)),
                                                     _mm256_mul_ps(next, _mm256_loadu_ps(take + i))),
                                       toByte);
        __m256i strength = opacity;
        if (cover)
            strength = mul255x8(opacity,
                                _mm256_srli_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(cover + i)), 24));
        __m256i sa = mul255x8(_mm256_cvttps_epi32(v), strength);
        sa = _mm256_or_si256(sa, _mm256_slli_epi32(sa, 8));
        sa = _mm256_or_si256(sa, _mm256_slli_epi32(sa, 16));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), sa);
    }
    return i;
}
#else
int blendSpanWide(std::uint32_t*, const std::uint32_t*, int, HandBlend) { return 0; }
int mixRowsWide(const std::uint32_t*, const std::uint32_t*, int, int, int, int*, bool&) { return 0; }
int sampleRowWide(const int*, int, const int*, const float*, const float*, int from, int, int, const std::uint32_t*,
                  std::uint32_t*) {
    return from;
}
#endif

// `n` pixels joined with a black or white source whose alpha is `sa` (one per
// pixel, in every byte); an alpha of 0 leaves a pixel as it is.
void blendSpan(std::uint32_t* px, const std::uint32_t* sa, int n, HandBlend how) {
    int i = wideLanes() ? blendSpanWide(px, sa, n, how) : 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 4 <= n; i += 4) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + i));
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sa + i));
        const __m128i lo = blendTwo(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(s, zero), how);
        const __m128i hi = blendTwo(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(s, zero), how);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(px + i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < n; ++i) px[i] = blendPixel(px[i], int(sa[i] & 0xff), how);
}

// The mask's two rows about a row of pixels, `n` texels of each weighed (either row
// may be missing) into `out`; false if all come out clear.
bool mixRows(const std::uint32_t* upper, const std::uint32_t* lower, int wu, int wl, int n, int* out) {
    int x = 0, any = 0;
    if (upper && lower && wideLanes()) {
        bool seen = false;
        x = mixRowsWide(upper, lower, wu, wl, n, out, seen);
        any = seen;
    }
#if defined(__SSE2__)
    if (upper && lower) {
        // Alpha and weight are below 2^15: one 16-bit product per 32-bit lane.
        const __m128i up = _mm_set1_epi32(wu), low = _mm_set1_epi32(wl);
        __m128i seen = _mm_setzero_si128();
        for (; x + 4 <= n; x += 4) {
            const __m128i a = _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + x)), 24);
            const __m128i b = _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + x)), 24);
            const __m128i v = _mm_add_epi32(_mm_madd_epi16(a, up), _mm_madd_epi16(b, low));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), v);
            seen = _mm_or_si128(seen, v);
        }
        any |= _mm_movemask_epi8(_mm_cmpeq_epi32(seen, _mm_setzero_si128())) != 0xffff;
    }
#endif
    for (; x < n; ++x)
        any |= out[x] = (upper ? int(upper[x] >> 24) * wu : 0) + (lower ? int(lower[x] >> 24) * wl : 0);
    return any != 0;
}

// One row's source alpha (in every byte) for the pixels [from, to): the row's mask,
// mixed from its two rows already (`count` texels), taken at each pixel's column
// (`at` into `mixed`, weighed `keep` and `take`), times the opacity and, under a
// soft clip, the clip's coverage (the row's ARGB pixels). Each column's two mask
// texels cost a load each in the narrow loop;
// the weighing, which the rasteriser does in integers, is exact in floats too (every
// term stays below 2^24).
void sampleRow(const int* mixed, int count, const int* at, const float* keep, const float* take, int from, int to,
               int alpha, const std::uint32_t* cover, std::uint32_t* out) {
    int i = wideLanes() ? sampleRowWide(mixed, count, at, keep, take, from, to, alpha, cover, out) : from;
#if defined(__SSE2__)
    const __m128 toByte = _mm_set1_ps(1.0f / 65536);
    const __m128i opacity = _mm_set1_epi32(alpha), half = _mm_set1_epi32(0x80);
    // x * y / 255 in 32-bit lanes, both below 2^15.
    auto mul255x4 = [&](__m128i x, __m128i y) {
        const __m128i t = _mm_add_epi32(_mm_madd_epi16(x, y), half);
        return _mm_srli_epi32(_mm_add_epi32(t, _mm_srli_epi32(t, 8)), 8);
    };
    for (; i + 4 <= to; i += 4) {
        const int* a = at + i;
        const __m128 here = _mm_cvtepi32_ps(_mm_setr_epi32(mixed[a[0]], mixed[a[1]], mixed[a[2]], mixed[a[3]]));
        const __m128 next =
            _mm_cvtepi32_ps(_mm_setr_epi32(mixed[a[0] + 1], mixed[a[1] + 1], mixed[a[2] + 1], mixed[a[3] + 1]));
        const __m128 v = _mm_mul_ps(
            _mm_add_ps(_mm_mul_ps(here, _mm_loadu_ps(keep + i)), _mm_mul_ps(next, _mm_loadu_ps(take + i))), toByte);
        __m128i strength = opacity;
        if (cover)
            strength = mul255x4(opacity, _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cover + i)), 24));
        __m128i sa = mul255x4(_mm_cvttps_epi32(v), strength);
        sa = _mm_or_si128(sa, _mm_slli_epi32(sa, 8));
        sa = _mm_or_si128(sa, _mm_slli_epi32(sa, 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), sa);
    }
#endif
    for (; i < to; ++i) {
        const int v = int(mixed[at[i]] * keep[i] + mixed[at[i] + 1] * take[i]) >> 16;
        const int sa = mul255(v, cover ? mul255(alpha, int(cover[i] >> 24)) : alpha);
        out[i] = std::uint32_t(sa) * 0x01010101u;
    }
}

// `mask` (white or black) stretched over `placed` (bilinear, with the rasteriser's
// weights) and joined to a fresh cap image with `blend` at `opacity` within `clip`,
// written on its pixels: under a soft clip the rasteriser samples, clips and blends
// pixel by pixel on its slowest road, most of a new cap's cost. Normal, multiply and
// overlay, on an upright canvas of even scale; false (nothing drawn) otherwise.
bool blendByHand(Canvas& canvas, const Image& mask, const Rect& placed, double opacity, BlendMode blend,
                 const HandClip& clip) {
    if (blend != BlendMode::normal && blend != BlendMode::multiply && blend != BlendMode::overlay) return false;
    auto* pixels = dynamic_cast<CairoCanvas*>(&canvas);
    const auto upright = uprightPixels(canvas);
    if (!pixels || !upright || upright->sx <= 0 || upright->sx != upright->sy || mask.isEmpty()) return false;
    cairo_surface_t* surface = pixels->surface();
    if (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) return false;
    const int pw = mask.pixelWidth(), ph = mask.pixelHeight();
    const std::uint32_t* source = mask.data();
    // White masks are alpha in every channel, black ones alpha alone; each mask is
    // looked at once.
    enum Kind { blank, white, black, other };
    static std::mutex kindsMutex;
    static std::unordered_map<const void*, Kind> kinds;
    Kind kind;
    {
        std::lock_guard lock(kindsMutex);
        auto it = kinds.find(mask.identity());
        if (it == kinds.end()) {
            Kind k = blank;
            for (std::size_t i = 0, n = std::size_t(pw) * ph; i < n && k != other; ++i) {
                const std::uint32_t p = source[i], a = p >> 24;
                if (!a) continue;
                const Kind here = p == a * 0x01010101u ? white : p == a << 24 ? black : other;
                k = k == blank || k == here ? here : other;
            }
            it = kinds.emplace(mask.identity(), k).first;
        }
        kind = it->second;
    }
    if (kind == other) return false;
    if (kind == blank) return true;
    const bool isWhite = kind == white;
    const double sc = upright->sx;
    const Point at = upright->at;
    const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
    const double dx0 = at.x + placed.minX() * sc, dy0 = at.y + placed.minY() * sc;
    const double dw = placed.width() * sc, dh = placed.height() * sc;
    if (dw <= 0 || dh <= 0) return false;
    int x0 = std::max(0, int(std::floor(dx0)) - 1), x1 = std::min(width, int(std::ceil(dx0 + dw)) + 1);
    int y0 = std::max(0, int(std::floor(dy0)) - 1), y1 = std::min(height, int(std::ceil(dy0 + dh)) + 1);
    auto within = [&](const Rect& r, bool out) {
        const double l = at.x + r.minX() * sc, t = at.y + r.minY() * sc;
        const double rr = at.x + r.maxX() * sc, b = at.y + r.maxY() * sc;
        x0 = std::max(x0, int(out ? std::floor(l) : std::lround(l))),
        x1 = std::min(x1, int(out ? std::ceil(rr) : std::lround(rr)));
        y0 = std::max(y0, int(out ? std::floor(t) : std::lround(t))),
        y1 = std::min(y1, int(out ? std::ceil(b) : std::lround(b)));
    };
    if (clip.box) within(*clip.box, false);
    if (clip.soft) within(clip.softRect, true);
    if (x1 <= x0 || y1 <= y0) return true;
    if (clip.soft && !clip.coverage) {
        // Over the soft clip's own pixels, filled as the rasteriser fills a clip.
        const double l = std::floor(at.x + clip.softRect.minX() * sc), t = std::floor(at.y + clip.softRect.minY() * sc);
        const double r = std::ceil(at.x + clip.softRect.maxX() * sc), b = std::ceil(at.y + clip.softRect.maxY() * sc);
        clip.coverX = int(l), clip.coverY = int(t);
        clip.coverage.emplace(Size{(r - l) / sc, (b - t) / sc}, sc, Appearance::light);
        clip.coverage->translate((at.x - l) / sc, (at.y - t) / sc);
        clip.coverage->fill(*clip.soft, Color::black());
        cairo_surface_flush(clip.coverage->surface());
    }
    const unsigned char* coverData = clip.coverage ? cairo_image_surface_get_data(clip.coverage->surface()) : nullptr;
    const int coverStride = clip.coverage ? cairo_image_surface_get_stride(clip.coverage->surface()) : 0;
    // Where each pixel's centre falls in the mask, in 16.16 fixed point less half a
    // texel, and the seven bits of weight the rasteriser keeps.
    struct Tap {
        int at, weight;
    };
    auto taps = [](int from, int count, double origin, double step) {
        std::vector<Tap> out(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const auto fixed = static_cast<long long>(std::floor(((from + i + 0.5 - origin) * step - 0.5) * 65536));
            out[static_cast<std::size_t>(i)] = {int(fixed >> 16), int((fixed >> 9) & 0x7f) << 1};
        }
        return out;
    };
    const int bw = x1 - x0, bh = y1 - y0;
    const std::vector<Tap> columns = taps(x0, bw, dx0, pw / dw), rows = taps(y0, bh, dy0, ph / dh);
    // The opaque shape's inside, a pixel clear of its edge and corners, row by row.
    const double cl = at.x + clip.cover.minX() * sc, cr = at.x + clip.cover.maxX() * sc;
    const double ct = at.y + clip.cover.minY() * sc, cb = at.y + clip.cover.maxY() * sc;
    const double radius = std::min(clip.coverRadius * sc, std::min(cr - cl, cb - ct) / 2);
    auto inside = [&](int y, int& from, int& to) {
        from = to = 0;
        if (clip.cover.width() <= 0 || clip.cover.height() <= 0) return;
        const double top = y - 1.0, bottom = y + 2.0;  // the row with a pixel's margin
        if (top < ct || bottom > cb) return;
        const double dy = std::max({ct + radius - top, bottom - (cb - radius), 0.0});
        const double inset = dy > 0 ? radius - std::sqrt(std::max(0.0, radius * radius - dy * dy)) : 0;
        from = int(std::ceil(cl + inset + 1)), to = int(std::floor(cr - inset - 1));
    };
    // The opacity as the rasteriser takes it: sixteen bits, then the top eight.
    const int alpha = int(std::clamp(opacity, 0.0, 1.0) * 65535 + 0.5) >> 8;
    const HandBlend how = blend == BlendMode::overlay    ? HandBlend::whiteOverlay
                          : blend == BlendMode::multiply ? HandBlend::blackMultiply
                                                         : HandBlend::blackOver;
    if (isWhite != (how == HandBlend::whiteOverlay)) return false;
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // Each row's two mask rows mixed once, one column past each end.
    const int c0 = std::max(-1, columns.front().at), c1 = std::min(pw, columns.back().at + 2);
    std::vector<int> mixed(static_cast<std::size_t>(std::max(0, c1 - c0 + 1)), 0);
    std::vector<std::uint32_t> sources(static_cast<std::size_t>(bw));
    const int m0 = std::max(c0, 0), m1 = std::min(c1, pw);
    // Each column's tap into `mixed` and its two weights; the columns whose two
    // texels lie within the mask's mixed span, a run since taps only move on.
    std::vector<int> tapAt(static_cast<std::size_t>(bw));
    std::vector<float> keep(static_cast<std::size_t>(bw)), take(static_cast<std::size_t>(bw));
    int valid0 = bw, valid1 = 0;
    for (int i = 0; i < bw; ++i) {
        const Tap tx = columns[std::size_t(i)];
        if (tx.at < c0 || tx.at + 1 >= c1) continue;
        valid0 = std::min(valid0, i), valid1 = i + 1;
        tapAt[std::size_t(i)] = tx.at - c0;
        keep[std::size_t(i)] = float(256 - tx.weight), take[std::size_t(i)] = float(tx.weight);
    }
    for (int j = 0; j < bh; ++j) {
        const Tap ty = rows[std::size_t(j)];
        if (ty.at < -1 || ty.at >= ph) continue;
        const std::uint32_t* upper = ty.at >= 0 ? source + std::size_t(ty.at) * pw + m0 : nullptr;
        const std::uint32_t* lower = ty.at + 1 < ph ? source + std::size_t(ty.at + 1) * pw + m0 : nullptr;
        if (!mixRows(upper, lower, 256 - ty.weight, ty.weight, m1 - m0, mixed.data() + (m0 - c0))) continue;
        int skipFrom, skipTo;
        inside(y0 + j, skipFrom, skipTo);
        skipFrom = std::clamp(skipFrom - x0, 0, bw), skipTo = std::clamp(skipTo - x0, 0, bw);
        if (skipTo <= skipFrom) skipFrom = skipTo = bw;
        auto* row = reinterpret_cast<std::uint32_t*>(data + std::ptrdiff_t(y0 + j) * stride) + x0;
        const auto* cover = coverData ? reinterpret_cast<const std::uint32_t*>(
                                            coverData + std::ptrdiff_t(y0 + j - clip.coverY) * coverStride) +
                                            (x0 - clip.coverX)
                                      : nullptr;
        // The source's alpha at each pixel (in every byte), then the blend.
        for (const auto& [from, to] : {std::pair{0, skipFrom}, std::pair{skipTo, bw}}) {
            if (to <= from) continue;
            const int a = std::clamp(valid0, from, to), b = std::clamp(valid1, a, to);
            std::fill(sources.begin() + from, sources.begin() + a, 0u);
            std::fill(sources.begin() + b, sources.begin() + to, 0u);
            sampleRow(mixed.data(), int(mixed.size()), tapAt.data(), keep.data(), take.data(), a, b, alpha, cover,
                      sources.data());
            blendSpan(row + from, sources.data() + from, to - from, how);
        }
    }
    cairo_surface_mark_dirty_rectangle(surface, x0, y0, bw, bh);
    return true;
}

// The blur of a shifted shape is the shifted blur of the shape, and a colour's
// alpha scales a layer as its opacity does: a new light costs no blur. With a
// `hand` clip (a fresh cap image) the mask is laid down by hand where it can be.
void shiftedMask(Canvas& canvas, const char* what, const Rect& rect, BlendMode blend, double opacity, Vector shift,
                 double blur, double spread, const std::function<void(Canvas&, Rect)>& draw,
                 const HandClip* hand = nullptr) {
    if (opacity <= 0) return;
    const double reach = std::ceil(1.5 * std::max(blur, spread) + 2 * s + 2);
    const double scale = canvas.pixelScale();
    const std::string key =
        DrawingKey(what).fixed(rect.width(), 4).fixed(rect.height(), 4).fixed(blur, 4).exact(scale).str();
    const Image& mask = keptMask(
        key, rect.size, reach,
        [&](Canvas& c, Rect r) {
            if (blur > 0)
                inLayer(c, BlendMode::normal, blur, [&] { draw(c, r); });
            else
                draw(c, r);
        },
        scale);
    const Rect placed(rect.minX() - reach + shift.dx, rect.minY() - reach + shift.dy, rect.width() + 2 * reach,
                      rect.height() + 2 * reach);
    if (hand && blendByHand(canvas, mask, placed, opacity, blend, *hand)) return;
    if (hand && (hand->soft || hand->box)) {
        canvas.save();
        canvas.clip(hand->soft ? *hand->soft : Path::rect(*hand->box));
        canvas.blendImage(mask, placed, opacity, blend);
        canvas.restore();
        return;
    }
    canvas.blendImage(mask, placed, opacity, blend);
}

// The skirt does not follow the light: on an upright pixel canvas it is kept as an
// image per size, colour and place within the pixel, drawn as the fill would draw it
// and laid down on whole pixels, so a new light pays a copy rather than its gradient.
bool layKeptSkirt(Canvas& canvas, const Rect& rect, bool blue, const Gradient& fill) {
    const auto upright = uprightPixels(canvas, rect.origin);
    if (!upright || upright->sx <= 0 || upright->sy != upright->sx) return false;
    const Point o = upright->at;
    const double scale = upright->sx;
    // One pixel spare on each side; the rect's corner keeps its place within its pixel.
    const double ix = std::floor(o.x) - 1, iy = std::floor(o.y) - 1;
    const double fx = o.x - ix, fy = o.y - iy;
    const int w = static_cast<int>(std::ceil(fx + rect.width() * scale)) + 1;
    const int h = static_cast<int>(std::ceil(fy + rect.height() * scale)) + 1;
    if (w > 4096 || h > 4096) return false;
    const std::string key = DrawingKey("skirt")
                                .fixed(rect.width(), 4)
                                .fixed(rect.height(), 4)
                                .number(blue)
                                .number(static_cast<int>(canvas.appearance()))
                                .exact(scale)
                                .fixed(fx, 6)
                                .fixed(fy, 6)
                                .str();
    static std::mutex mutex;
    static std::unordered_map<std::string, Image> skirts;
    Image skirtImage;
    {
        std::lock_guard lock(mutex);
        auto it = skirts.find(key);
        if (it == skirts.end()) {
            // A few sizes and colours, each in up to 16 places within the pixel (a
            // gliding keyboard); bounded all the same, some megabytes at 2x at most.
            if (skirts.size() >= 256) skirts.clear();
            CairoCanvas c({w / scale, h / scale}, scale, canvas.appearance());
            c.translate(fx / scale - rect.minX(), fy / scale - rect.minY());
            c.fill(Path::roundedRect(rect, 3 * s), fill);
            it = skirts.emplace(key, c.image()).first;
        }
        // Shared pixels: caps made together lay it down at once.
        skirtImage = it->second;
    }
    canvas.drawImage(skirtImage, Rect(rect.minX() - fx / scale, rect.minY() - fy / scale, w / scale, h / scale));
    return true;
}

// A blurred part of a cap: `draw` makes its shape at `rect` moved by a shift with
// an alpha. Kept, the part is laid down from its image at full strength; otherwise
// it is drawn as it is, in a layer with its blend and blur.
void blurredPart(Canvas& canvas, bool kept, const char* what, const Rect& rect, BlendMode blend, double opacity,
                 Vector shift, double blur, double spread,
                 const std::function<void(Canvas&, const Rect&, Vector, double)>& draw,
                 const HandClip* hand = nullptr) {
    if (kept) {
        shiftedMask(
            canvas, what, rect, blend, opacity, shift, blur, spread,
            [&](Canvas& c, Rect r) {
                draw(c, r, {0, 0}, 1);
            },
            hand);
    } else if (blur > 0 || blend != BlendMode::normal) {
        inLayer(canvas, blend, blur, [&] { draw(canvas, rect, shift, opacity); });
    } else {
        draw(canvas, rect, shift, opacity);
    }
}

// One cap under the given light and hover glow. With `kept`, its blurred light and
// shade (and shadow) are laid down from kept images rather than blurred again for
// each light (pixel canvases only); with `fresh` too (a canvas of the cap's own,
// with nothing under it and no clip but its own) they are laid down by hand.
void paintKeycap(Canvas& canvas, const Rect& rect, KeycapVisualState state, LightVector lv, double glow, bool kept,
                 bool fresh = false) {
    const bool blue = state.isBound() && !state.meetingCharacter;
    const auto& chrome = K::chrome(canvas.appearance());
    const Path skirt = Path::roundedRect(rect, 3 * s);
    const double dx = lv.dx, dy = lv.dy, attent = lv.attent;

    // The drop shadow of the whole cap, away from the light.
    const double k = (state.isBound() ? 5 : 3) * s;
    const double shadowRadius = (state.isBound() ? 9 : K::keyShadowRadiusBase) * s;
    // The skirt and the face are opaque: what they cover whole is left out of the
    // layers beneath them (by the clip, or by the hand's own bounds).
    HandClip whole;
    whole.cover = rect;
    whole.coverRadius = 3 * s;
    canvas.save();
    if (kept && !fresh) clipOutCovered(canvas, rect, 3 * s);
    blurredPart(
        canvas, kept, state.isBound() ? "boundshadow" : "shadow", rect, BlendMode::normal,
        state.isBound() ? K::selShadowOpacity : K::keyShadowOpacity, {-dx * k, -dy * k}, 0, shadowRadius,
        [&](Canvas& c, const Rect& r, Vector v, double a) {
            c.drawShadow(Path::roundedRect(r, 3 * s), Color::black(a), shadowRadius, v);
        },
        fresh ? &whole : nullptr);
    canvas.restore();

    const double inset = 3.5 * s;
    canvas.save();
    if (kept) clipOutCovered(canvas, rect.insetBy(inset, inset), 8.5 * s);
    const Gradient skirtFill = Gradient::linear({{0, color(blue ? K::selSkirtTop : chrome.skirtTop)},
                                                 {1, color(blue ? K::selSkirtBottom : chrome.skirtBottom)}},
                                                {rect.midX(), rect.minY()}, {rect.midX(), rect.maxY()});
    if (!kept || !layKeptSkirt(canvas, rect, blue, skirtFill)) canvas.fill(skirt, skirtFill);

    // The skirt's rim: lit on the side toward the light, shaded on the other.
    const double rimShift = s / 2, rimWidth = K::keyInnerBlurBase * s;
    auto rim = [&](bool lit) {
        return [&, lit](Canvas& c, const Rect& r, Vector v, double a) {
            c.stroke(moved(Path::roundedRect(r, 3 * s), v.dx, v.dy), lit ? Color::white(1, a) : Color::black(a),
                     rimWidth);
        };
    };
    HandClip inSkirt;
    inSkirt.soft = &skirt;
    inSkirt.softRect = rect;
    inSkirt.cover = rect.insetBy(inset, inset);
    inSkirt.coverRadius = 8.5 * s;
    canvas.save();
    if (!fresh) canvas.clip(skirt);
    blurredPart(canvas, kept, "rimlight", rect, K::innerHiBlend, attent * K::keyInnerLightOpacity,
                {-dx * rimShift, -dy * rimShift}, rimWidth / 2, 0, rim(true), fresh ? &inSkirt : nullptr);
    blurredPart(canvas, kept, "rimshade", rect, K::innerLoBlend, attent * K::keyInnerDarkOpacity,
                {dx * rimShift, dy * rimShift}, rimWidth / 2, 0, rim(false), fresh ? &inSkirt : nullptr);
    canvas.restore();

    // The plateau's light and shade stay near the cap; the clip only bounds the
    // layers' work.
    auto plateau = [&](bool lit) {
        return [&, lit](Canvas& c, const Rect& r, Vector v, double a) {
            c.fill(moved(Path::roundedRect(r.insetBy(inset, inset), 8.5 * s), v.dx, v.dy),
                   lit ? Color::white(1, a) : Color::black(a));
        };
    };
    HandClip near;
    near.box = outToPixels(canvas, rect.insetBy(-2 * s, -2 * s));
    near.cover = rect.insetBy(inset, inset);
    near.coverRadius = 8.5 * s;
    canvas.save();
    if (!fresh) canvas.clip(Path::rect(*near.box));
    const double lift = 1.5 * s, blur = K::plateauShadowBlurBase * s;
    blurredPart(canvas, kept, "plateaulight", rect, K::plateauHiBlend, attent * K::plateauHiShadowOpacity,
                {dx * lift, dy * lift}, blur, 0, plateau(true), fresh ? &near : nullptr);
    blurredPart(canvas, kept, "plateaushade", rect, K::plateauLoBlend, attent * K::plateauLoShadowOpacity,
                {-dx * lift, -dy * lift}, blur, 0, plateau(false), fresh ? &near : nullptr);
    canvas.restore();
    canvas.restore();

    paintFace(canvas, rect, state, lv, glow);
}

// While the light fades in or out every frame gives every cap a new light, and an
// image of one is not looked up again once the fade is over: on a pixel canvas such
// caps are composed on memory kept for them, and each image is laid down and kept
// only until its memory is wanted again. Kept in the drawing cache, each would cost
// fresh memory (faulted in page by page) and push out images that are looked up.
// The memory is the cache's spare memory while it has some (the last fade's, once
// the light held still), and goes back to it.
class FadingCaps {
public:
    // One cap to lay down: drawn by `draw` into `bounds`.
    struct Cap {
        const std::string* key;
        Rect bounds;
        const std::function<void(Canvas&)>* draw;
    };

    // Lays down the caps as drawCached would (each corner to a quarter pixel, at
    // whole pixels), in order, their new images made together first; false (nothing
    // drawn) off an upright pixel canvas.
    static bool lay(Canvas& canvas, const std::vector<Cap>& caps) {
        auto* pixels = dynamic_cast<CairoCanvas*>(&canvas);
        const auto upright = uprightPixels(canvas);
        if (!pixels || !upright || upright->sx <= 0 || std::abs(upright->sx - upright->sy) > 1e-9 * upright->sx)
            return false;
        const double scale = upright->sx;
        for (const Cap& cap : caps)
            if (cap.bounds.width() * scale > 4096 || cap.bounds.height() * scale > 4096) return false;
        // A frame's worth at a time: no memory is claimed twice in one go, so the new
        // images are made apart.
        for (std::size_t from = 0; from < caps.size(); from += kFrame)
            laySome(*pixels, scale, std::vector<Cap>(caps.begin() + std::ptrdiff_t(from),
                                                     caps.begin() + std::ptrdiff_t(std::min(caps.size(), from + kFrame))));
        return true;
    }

    // Once the light holds still its caps are kept in the drawing cache, a frame's
    // worth of them new at once: the memory the fade composed on (faulted in already)
    // is handed to the cache for them.
    static void letGo() {
        std::lock_guard lock(mutex());
        auto& entries = shared().entries_;
        if (entries.empty()) return;
        // The most recently used last, so the cache keeps those if it cannot keep all.
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a->used < b->used; });
        for (auto& e : entries) DrawingCache::shared().spare(e->release());
        entries.clear();
    }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static FadingCaps& shared() {
        static FadingCaps kept;
        return kept;
    }

    static void laySome(CairoCanvas& canvas, double scale, const std::vector<Cap>& caps) {
        struct Placed {
            Entry* entry;
            int px, py;
            double fx, fy;
            bool fresh;
        };
        std::vector<Placed> placed;
        placed.reserve(caps.size());
        std::lock_guard lock(mutex());
        FadingCaps& kept = shared();
        for (const Cap& cap : caps) {
            const Point corner = canvas.toDevice(cap.bounds.origin);
            const double x = std::round(corner.x * 4) / 4, y = std::round(corner.y * 4) / 4;
            const double px = std::floor(x), py = std::floor(y), fx = x - px, fy = y - py;
            const int w = static_cast<int>(std::ceil(cap.bounds.width() * scale + fx));
            const int h = static_cast<int>(std::ceil(cap.bounds.height() * scale + fy));
            const std::string key = DrawingKey(*cap.key)
                                        .exact(scale)
                                        .fixed(fx, 2)
                                        .fixed(fy, 2)
                                        .number(static_cast<int>(canvas.appearance()))
                                        .str();
            bool fresh = false;
            Entry& entry = kept.claim(key, w, h, scale, fresh);
            placed.push_back({&entry, int(px), int(py), fx, fy, fresh});
        }
        std::vector<std::size_t> fresh;
        for (std::size_t i = 0; i < placed.size(); ++i)
            if (placed[i].fresh) fresh.push_back(i);
        drawTogether(fresh.size(), [&](std::size_t n) {
            const std::size_t i = fresh[n];
            const Placed& at = placed[i];
            const Rect& bounds = caps[i].bounds;
            compose(at.entry->surface, scale, canvas.appearance(), [&](Canvas& c) {
                c.translate(at.fx / scale - bounds.minX(), at.fy / scale - bounds.minY());
                (*caps[i].draw)(c);
            });
        });
        for (const Placed& at : placed) canvas.laySurface(at.entry->surface, at.px, at.py);
    }

    struct Entry {
        std::string key;
        cairo_surface_t* surface = nullptr;  // ARGB32, owned
        int width = 0, height = 0;
        double scale = 1;
        std::uint64_t used = 0;
        Entry(std::string k, cairo_surface_t* s, int w, int h, double sc)
            : key(std::move(k)), surface(s), width(w), height(h), scale(sc) {}
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
        ~Entry() {
            if (surface) cairo_surface_destroy(surface);
        }
        cairo_surface_t* release() { return std::exchange(surface, nullptr); }
    };
    // A fading frame's caps at most (the board's 61 and some to spare): any more and
    // the least recently used go.
    static constexpr std::size_t kEntries = 96, kFrame = 64;
    std::vector<std::unique_ptr<Entry>> entries_;
    std::uint64_t clock_ = 0;

    // The image kept for `key`, or memory for it (`fresh`: to be drawn).
    Entry& claim(const std::string& key, int w, int h, double scale, bool& fresh) {
        ++clock_;
        for (auto& e : entries_)
            if (e->key == key) {
                e->used = clock_;
                fresh = false;
                return *e;
            }
        // The memory of the least recently used image of this size, if not used in
        // the last frame's worth of caps (whose images later caps may share), else
        // new memory.
        Entry* reuse = nullptr;
        for (auto& e : entries_)
            if (e->width == w && e->height == h && e->scale == scale && e->used + kFrame < clock_ &&
                (!reuse || e->used < reuse->used))
                reuse = e.get();
        if (!reuse) {
            if (entries_.size() >= kEntries) {
                const auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                                     [](const auto& a, const auto& b) { return a->used < b->used; });
                DrawingCache::shared().spare((*oldest)->release());
                entries_.erase(oldest);
            }
            // Memory a drawing let go of before fresh memory, which faults in page by page.
            cairo_surface_t* memory = DrawingCache::shared().takeSpare(w, h);
            if (!memory) memory = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
            entries_.push_back(std::make_unique<Entry>(key, memory, w, h, scale));
            reuse = entries_.back().get();
        }
        reuse->key = key;
        reuse->used = clock_;
        fresh = true;
        return *reuse;
    }

    static void compose(cairo_surface_t* surface, double scale, Appearance appearance,
                        const std::function<void(Canvas&)>& draw) {
        {
            // Cleared first: the memory may hold an earlier cap, or another drawing.
            CairoCanvas c(surface, scale, appearance);
            draw(c);
        }
        cairo_surface_flush(surface);
    }
};

// How a cap is kept on a canvas that keeps drawings: its image's key and bounds,
// and how the image is drawn (on a canvas of its own, or on `canvas` itself).
struct CapImage {
    std::string key;
    Rect bounds;
    std::function<void(Canvas&)> paint;
};

CapImage capImage(const Canvas& canvas, const KeyCap& cap, const Rect& rect, const KeyLight& light,
                  const KeycapRenderInputs& inputs) {
    const KeycapVisualState state = keycapVisualState(cap, inputs);
    const LightVector lv = lightVector({rect.midX(), rect.midY()}, light);
    const double inset = 3.5 * s;
    const double glow = plateauLit(rect.insetBy(inset, inset), light);
    // The layered look is drawn once per size, state and rounded light; the image
    // reaches as far as the cap's shadow does.
    const int angle = angleStep(lv.dx, lv.dy), attent = levelStep(lv.attent), lit = levelStep(glow);
    const Vector d = direction(angle);
    const LightVector rounded{d.dx, d.dy, attent / kLightSteps};
    const double reach = 1.5 * (state.isBound() ? 9 : K::keyShadowRadiusBase) * s + (state.isBound() ? 5 : 3) * s + 2;
    std::string key = DrawingKey("keycap")
                          .fixed(rect.width(), 4)
                          .fixed(rect.height(), 4)
                          .number(static_cast<int>(state.kind))
                          .number(state.meetingCharacter)
                          .number(angle)
                          .number(attent)
                          .number(lit)
                          .str();
    // The image is drawn on a canvas of its own, unless it cannot be kept.
    const Canvas* target = &canvas;
    return {std::move(key), rect.insetBy(-reach, -reach), [rect, state, rounded, lit, target](Canvas& c) {
                paintKeycap(c, rect, state, rounded, lit / kLightSteps, true, &c != target);
            }};
}

bool fadingLight(const KeyLight& light) { return light.pointer && light.presence > 0 && light.presence < 1; }

}  // namespace

void drawKeycap(Canvas& canvas, const KeyCap& cap, const Rect& rect, const KeyLight& light,
                const KeycapRenderInputs& inputs) {
    if (!canvas.cachesDrawings()) {
        const KeycapVisualState state = keycapVisualState(cap, inputs);
        const LightVector lv = lightVector({rect.midX(), rect.midY()}, light);
        const double inset = 3.5 * s;
        paintKeycap(canvas, rect, state, lv, plateauLit(rect.insetBy(inset, inset), light), false);
        return;
    }
    const CapImage image = capImage(canvas, cap, rect, light, inputs);
    if (!fadingLight(light)) {
        if (dynamic_cast<CairoCanvas*>(&canvas)) FadingCaps::letGo();
        canvas.drawCached(image.key, image.bounds, image.paint);
    } else if (!FadingCaps::lay(canvas, {{&image.key, image.bounds, &image.paint}})) {
        canvas.drawCached(image.key, image.bounds, image.paint);
    }
}

void drawKeycaps(Canvas& canvas, Point origin, const KeyLight& light, const KeycapRenderInputs& inputs) {
    auto* pixels = dynamic_cast<CairoCanvas*>(&canvas);
    if (pixels) {
        // The caps' images that are not kept yet are made together, then laid down
        // in order as each cap alone would be.
        std::vector<CapImage> images;
        images.reserve(KeyCap::keys().size());
        for (const auto& cap : KeyCap::keys()) images.push_back(capImage(canvas, cap, cap.rect(origin), light, inputs));
        if (fadingLight(light)) {
            std::vector<FadingCaps::Cap> caps;
            caps.reserve(images.size());
            for (const auto& image : images) caps.push_back({&image.key, image.bounds, &image.paint});
            if (FadingCaps::lay(canvas, caps)) return;
        } else {
            FadingCaps::letGo();
            std::vector<CairoCanvas::CachedDrawing> drawings;
            drawings.reserve(images.size());
            for (auto& image : images) drawings.push_back({image.key, image.bounds, image.paint});
            pixels->makeCached(drawings);
        }
    }
    for (const auto& cap : KeyCap::keys()) drawKeycap(canvas, cap, cap.rect(origin), light, inputs);
}

ui::ViewPtr keyContainer(Point origin) {
    const double u = KeyCap::unit();
    const Size size{std::max(15 * u + 2 * s, 1.0), std::max(5 * u + 2 * s, 1.0)};
    auto well = ui::frame(ui::shape(ui::ShapeSpec::rounded(5 * s), Color::black(K::containerOpacity)),
                          ui::FrameSpec::fixed(size.width, size.height));
    return ui::position(well, ui::Animated::fixed(origin.x + 7.5 * u), ui::Animated::fixed(origin.y + 2.5 * u));
}

namespace {

// Places remembered per board size: the pages' resting places, and a spare.
constexpr std::size_t kBoardPlaces = 4;

// The board in `size` with its edge lit from (dx, dy).
void paintBoard(Canvas& canvas, Size size, double dx, double dy) {
    const Rect r(0, 0, size.width, size.height);
    const Path shape = Path::roundedRect(r, 10 * s);
    canvas.drawShadow(shape, Color::black(K::boardAmbientOpacity), 22 * s, {0, 12 * s});
    canvas.drawShadow(shape, Color::black(K::boardContactOpacity), 4 * s, {0, 2 * s});
    auto at = [&](double ux, double uy) { return Point{r.width() * ux, r.height() * uy}; };
    const Point from = at(0.5 + dx / 2, 0.5 + dy / 2), to = at(0.5 - dx / 2, 0.5 - dy / 2);
    const Path edge = Path::roundedRect(r.insetBy(s / 2, s / 2), 10 * s - s / 2);
    // The board and its edge light as one group: the blends act on the board only.
    // The clip bounds the group to the board.
    canvas.save();
    canvas.clip(Path::rect(r.insetBy(-1, -1)));
    canvas.beginLayer(1);
    canvas.fill(shape, color(K::chrome(canvas.appearance()).board));
    canvas.save();
    canvas.clip(shape);
    inLayer(canvas, K::innerHiBlend, s / 2, [&] {
        canvas.stroke(
            edge,
            Gradient::linear({{0, Color::white(1, K::boardInnerLightOpacity)}, {0.5, Color::white(1, 0)}}, from, to),
            s);
    });
    inLayer(canvas, K::innerLoBlend, s / 2, [&] {
        canvas.stroke(
            edge, Gradient::linear({{0.5, Color::black(0)}, {1, Color::black(K::boardInnerDarkOpacity)}}, from, to), s);
    });
    canvas.restore();
    canvas.endLayer();
    canvas.restore();
}

// Where a kept edge image is not clear, across its band: for each pixel along the
// band (columns of a band across the board, rows of one down its side), the first
// and last pixel across it with any alpha (first > last: none). Made once per image.
const std::vector<std::pair<int, int>>& edgeExtents(const Image& image, bool across) {
    static std::mutex mutex;
    static std::unordered_map<const void*, std::vector<std::pair<int, int>>> extents[2];
    std::lock_guard lock(mutex);
    auto& known = extents[across ? 1 : 0];
    auto it = known.find(image.identity());
    if (it != known.end()) return it->second;
    const int w = image.pixelWidth(), h = image.pixelHeight();
    const std::uint32_t* px = image.data();
    std::vector<std::pair<int, int>> out(std::size_t(across ? w : h), {std::numeric_limits<int>::max(), -1});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!(px[std::size_t(y) * std::size_t(w) + std::size_t(x)] >> 24)) continue;
            auto& e = out[std::size_t(across ? x : y)];
            const int at = across ? y : x;
            e.first = std::min(e.first, at), e.second = std::max(e.second, at);
        }
    return known.emplace(image.identity(), std::move(out)).first->second;
}

// The parts of a band the edge's light is composed over: its corners whole (the
// rounded edge turns through them) and, between them, only as far across as the
// kept edge image `placed` there is not clear; where it is clear the light's layer
// leaves every pixel as it was, so the pixels come out the same for far less
// composing, and a new light marks less of the window as changed. On pixels the
// corners end on whole device pixels (a pixel composed in two parts, each with its
// share of coverage, would come out apart). Null where that cannot be told: the
// band is drawn whole.
std::optional<std::vector<Rect>> edgePieces(Canvas& canvas, const Image& image, const Rect& band, const Rect& placed,
                                            double corner, bool across) {
    const auto upright = uprightPixels(canvas);
    const bool marks = dynamic_cast<DamageCanvas*>(&canvas) != nullptr;
    if (!marks && (!upright || upright->sx <= 0 || upright->sy <= 0)) return std::nullopt;
    if (image.isEmpty()) return std::nullopt;
    const auto& extents = edgeExtents(image, across);
    // Image pixels per point along and across the band.
    const double along = across ? image.pixelWidth() / placed.width() : image.pixelHeight() / placed.height();
    const double acrossScale = across ? image.pixelHeight() / placed.height() : image.pixelWidth() / placed.width();
    const double start = across ? band.minX() : band.minY(), end = across ? band.maxX() : band.maxY();
    const double origin = across ? placed.minX() : placed.minY();
    double from = start + (across ? corner : 0), to = end - (across ? corner : 0);
    if (upright && !marks && across) {
        const double o = upright->at.x, sx = upright->sx;
        from = (std::ceil(o + from * sx) - o) / sx, to = (std::floor(o + to * sx) - o) / sx;
    }
    const double outerMin = across ? placed.minY() - 1 : placed.minX() - 1;
    const double outerMax = across ? placed.maxY() + 1 : placed.maxX() + 1;
    auto piece = [&](double a0, double a1, double c0, double c1) {
        return across ? Rect(a0, c0, a1 - a0, c1 - c0) : Rect(c0, a0, c1 - c0, a1 - a0);
    };
    std::vector<Rect> out;
    if (to <= from) {
        out.push_back(piece(start - 1, end + 1, outerMin, outerMax));
        return out;
    }
    // The pixels across with any alpha, over the middle and two pixels past it.
    const int i0 = std::max(0, int(std::floor((from - origin) * along)) - 2);
    const int i1 = std::min(int(extents.size()) - 1, int(std::ceil((to - origin) * along)) + 2);
    int c0 = std::numeric_limits<int>::max(), c1 = -1;
    for (int i = i0; i <= i1; ++i)
        c0 = std::min(c0, extents[std::size_t(i)].first), c1 = std::max(c1, extents[std::size_t(i)].second);
    const double crossOrigin = across ? placed.minY() : placed.minX();
    if (across) out.push_back(piece(start - 1, from, outerMin, outerMax));
    // Two pixels spare each way: a kept image laid between pixels spreads by one.
    if (c1 >= c0)
        out.push_back(piece(across ? from : start - 1, across ? to : end + 1, crossOrigin + (c0 - 2) / acrossScale,
                            crossOrigin + (c1 + 3) / acrossScale));
    if (across) out.push_back(piece(to, end + 1, outerMin, outerMax));
    return out;
}

// paintBoard on a pixel canvas. The shadows and the face do not follow the light:
// kept as images and laid down. The board is opaque, so its edge light blends onto
// it in place rather than in a group, each layer only over the bands along the
// edges where the edge shows: a new light costs those bands, not the whole board.
void composeBoard(Canvas& canvas, Size size, Point place, double dx, double dy) {
    const Rect r(0, 0, size.width, size.height);
    const Path shape = Path::roundedRect(r, 10 * s);
    const double reach = std::ceil(1.5 * 22 * s + 12 * s + 3);
    char key[96];
    std::snprintf(key, sizeof key, "boardshadow|%.4f|%.4f", size.width, size.height);
    const Image& shadows = keptMask(
        key, size, reach,
        [&](Canvas& c, Rect at) {
            const Path body = Path::roundedRect(at, 10 * s);
            c.drawShadow(body, Color::black(K::boardAmbientOpacity), 22 * s, {0, 12 * s});
            c.drawShadow(body, Color::black(K::boardContactOpacity), 4 * s, {0, 2 * s});
        },
        1);
    // The shadows and the board's face as one image at the canvas's own pixels
    // while the board stands still: a frame that moves the light lays it down
    // unchanged. A gliding board stands on a new quarter pixel in every frame, and an
    // image for each (megabytes at 2x) would push the caps out of the drawing cache:
    // it is drawn as it is, its shadow only where the opaque face leaves it showing.
    const auto body = [&](Canvas& c, bool whole) {
        const Rect outer = r.insetBy(-reach, -reach), middle = r.insetBy(10 * s + 2, 10 * s + 2);
        Path around = Path::rect(outer);
        if (!whole && middle.width() > 0 && middle.height() > 0) {
            // Wound the other way: a hole under the winding rule.
            around.moveTo(middle.origin);
            around.lineTo({middle.minX(), middle.maxY()});
            around.lineTo({middle.maxX(), middle.maxY()});
            around.lineTo({middle.maxX(), middle.minY()});
            around.closeSubpath();
        }
        c.save();
        c.clip(around);
        c.drawImage(shadows, outer);
        c.restore();
        c.fill(shape, color(K::chrome(c.appearance()).board));
    };
    // Where the board stood when last drawn on pixels, by its size, scale and look:
    // the last few places, most recent first, so that a turn between pages finds
    // the board still where each page rests it (one place only, the frame a turn
    // crosses to the other page's place would draw the board anew). A display list
    // of the frame (drawn before the pixels) decides as the pixels will.
    static std::mutex placesMutex;
    static std::unordered_map<std::string, std::vector<Point>> lastPlaces;
    std::snprintf(key, sizeof key, "boardbody|%.4f|%.4f|%g|%d", size.width, size.height, canvas.pixelScale(),
                  int(canvas.appearance()));
    const std::string placesKey = key;
    std::snprintf(key, sizeof key, "boardbody|%.4f|%.4f", size.width, size.height);
    bool still;
    {
        std::lock_guard lock(placesMutex);
        std::vector<Point>& places = lastPlaces[placesKey];
        const auto seen = std::find(places.begin(), places.end(), place);
        still = seen != places.end();
        if (!dynamic_cast<DamageCanvas*>(&canvas)) {
            if (seen != places.end()) places.erase(seen);
            places.insert(places.begin(), place);
            if (places.size() > kBoardPlaces) places.pop_back();
        }
    }
    if (still)
        canvas.drawCached(key, r.insetBy(-reach, -reach), [&](Canvas& c) { body(c, true); });
    else
        body(canvas, false);

    auto at = [&](double ux, double uy) { return Point{r.width() * ux, r.height() * uy}; };
    const Point from = at(0.5 + dx / 2, 0.5 + dy / 2), to = at(0.5 - dx / 2, 0.5 - dy / 2);
    const Path edge = Path::roundedRect(r.insetBy(s / 2, s / 2), 10 * s - s / 2);
    // As deep as the rounded corners, and the edge's stroke and blur beyond.
    const double d = std::min({10 * s + 2 * s + 2, size.width / 2, size.height / 2});
    const Rect bands[] = {Rect(0, 0, r.width(), d), Rect(0, r.height() - d, r.width(), d),
                          Rect(0, d, d, r.height() - 2 * d), Rect(r.width() - d, d, d, r.height() - 2 * d)};
    const Gradient light =
        Gradient::linear({{0, Color::white(1, K::boardInnerLightOpacity)}, {0.5, Color::white(1, 0)}}, from, to);
    const Gradient shade =
        Gradient::linear({{0.5, Color::black(0)}, {1, Color::black(K::boardInnerDarkOpacity)}}, from, to);
    const double scale = canvas.pixelScale(), margin = std::ceil(1.5 * s / 2 + s + 2);
    canvas.save();
    canvas.clip(shape);
    for (int i = 0; i < 4; ++i) {
        const Rect& band = bands[i];
        if (band.width() <= 0 || band.height() <= 0) continue;
        canvas.save();
        canvas.clip(Path::rect(band));
        // The blurred edge in this band, white and black at full strength, faded by
        // the light's gradient as a mask (the gradient hardly changes across the
        // blur, so fading before or after blurring draws the same).
        for (const bool lit : {true, false}) {
            std::snprintf(key, sizeof key, "boardedge|%.4f|%.4f|%d|%d|%g", size.width, size.height, i, lit, scale);
            const Image& kept = keptMask(
                key, band.size, margin,
                [&](Canvas& c, Rect at) {
                    c.translate(at.minX() - band.minX(), at.minY() - band.minY());
                    inLayer(c, BlendMode::normal, s / 2,
                            [&] { c.stroke(edge, lit ? Color::white(1) : Color::black(1), s); });
                },
                scale);
            const Rect placed = band.insetBy(-margin, -margin);
            const auto pieces = edgePieces(canvas, kept, band, placed, d, i < 2);
            for (const Rect& piece : pieces ? *pieces : std::vector<Rect>{band}) {
                canvas.save();
                if (pieces) canvas.clip(Path::rect(piece));
                canvas.beginLayer(LayerStyle{1, lit ? K::innerHiBlend : K::innerLoBlend, 0, 0, lit ? light : shade});
                canvas.drawImage(kept, placed);
                canvas.endLayer();
                canvas.restore();
            }
        }
        canvas.restore();
    }
    canvas.restore();
}

}  // namespace

void drawBoard(Canvas& canvas, const Rect& frame, const KeyLight& light) {
    // The light at the board's centre, in stage coordinates.
    const LightVector lv = lightVector({frame.midX(), frame.midY()}, light);
    if (!canvas.cachesDrawings()) {
        paintBoard(canvas, frame.size, lv.dx, lv.dy);
        return;
    }
    // The light rounded as the caps round theirs, so a frame repeats.
    const Vector d = direction(angleStep(lv.dx, lv.dy));
    composeBoard(canvas, frame.size, frame.origin, d.dx, d.dy);
}

Rect boardFrame(double originX, double boardTop, double contentH) {
    return Rect(originX - 7 * s, boardTop, 15 * KeyCap::unit() + 14 * s, contentH + 14 * s);
}

ui::ViewPtr board(double originX, double boardTop, double contentH, std::optional<Point> pointer,
                  ui::Animated presence) {
    const Rect frame = boardFrame(originX, boardTop, contentH);
    const double w = frame.width(), h = frame.height();
    auto content = ui::animatedScalar(presence, [frame, pointer](double p) {
        return ui::canvas([frame, pointer, p](Canvas& canvas, Size) { drawBoard(canvas, frame, KeyLight{pointer, p}); });
    });
    return ui::position(ui::frame(content, ui::FrameSpec::fixed(w, h)), ui::Animated::fixed(frame.midX()),
                        ui::Animated::fixed(frame.midY()));
}

ui::ViewPtr keyLabel(const KeyCap& cap, bool selected, bool interactive) {
    const Color ink = selected ? Color::white(1)
                               : Color::primary().opacity(interactive ? K::interactiveLabelOpacity : K::labelOpacity);
    auto main = ui::text(cap.main, Font::system(7.5 * s), ink);
    auto shifted = ui::text(cap.shifted, Font::system(5.5 * s), ink);
    const double inf = INFINITY;
    auto fill = [inf](ui::ViewPtr v, ui::Alignment a) {
        ui::FrameSpec f;
        f.maxWidth = inf;
        f.maxHeight = inf;
        f.alignment = a;
        return ui::frame(std::move(v), f);
    };
    switch (cap.layout) {
        case KeyLabelLayout::center: return fill(main, ui::Alignment::center());
        case KeyLabelLayout::top: return fill(ui::padding(main, EdgeInsets{2, 0, 0, 0}), ui::Alignment::top());
        case KeyLabelLayout::stacked:
        case KeyLabelLayout::stackedReversed: {
            const bool reversed = cap.layout == KeyLabelLayout::stackedReversed;
            auto column =
                ui::vstack(reversed ? std::vector{main, shifted} : std::vector{shifted, main}, ui::HAlign::leading, 0);
            return fill(ui::padding(column, EdgeInsets{0, 3, 0, 0}), ui::Alignment::leading());
        }
        case KeyLabelLayout::iconText:
            return fill(ui::padding(ui::hstack({main, shifted}, ui::VAlign::center, 3), EdgeInsets{2, 3, 0, 0}),
                        ui::Alignment::topLeading());
    }
    return fill(main, ui::Alignment::center());
}

ui::ViewPtr keyboardStack(Point origin, const KeycapRenderInputs& inputs, std::optional<Point> pointer,
                          ui::Animated presence, std::function<void(const KeyboardKeyID&)> tap) {
    auto caps = ui::animatedScalar(presence, [origin, inputs, pointer](double p) {
        return ui::canvas([origin, inputs, pointer, p](Canvas& canvas, Size) {
            drawKeycaps(canvas, origin, {pointer, p}, inputs);
        });
    });
    // One click area per interactive cap: clicks between caps and on the others
    // pass through.
    std::vector<ui::ViewPtr> areas, legends;
    auto placed = [](ui::ViewPtr v, const Rect& r) {
        return ui::position(ui::frame(std::move(v), ui::FrameSpec::fixed(r.width(), r.height())),
                            ui::Animated::fixed(r.midX()), ui::Animated::fixed(r.midY()));
    };
    for (const auto& cap : KeyCap::keys()) {
        const bool interactive = cap.isInteractive(inputs.feature);
        if (interactive) {
            const KeyboardKeyID key = *cap.interactive;
            auto area = ui::onTap(
                ui::canvas({}),
                [tap, key] {
                    if (tap) tap(key);
                },
                ui::ShapeSpec::rounded(3 * s));
            areas.push_back(ui::id(placed(area, cap.rect(origin)), cap.id));
        }
        legends.push_back(
            placed(keyLabel(cap, keycapVisualState(cap, inputs).isBound(), interactive), cap.plateauRect(origin)));
    }
    return ui::zstack({caps, ui::zstack(std::move(areas), ui::Alignment::topLeading()),
                       ui::allowsHitTesting(ui::zstack(std::move(legends), ui::Alignment::topLeading()), false)},
                      ui::Alignment::topLeading());
}

}  // namespace sivo
