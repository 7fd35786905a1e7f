#include "shell/voice/VoiceHUDView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/base/MainLoop.h"
#include "platform/base/Text.h"
#include "platform/graphics/Oklab.h"
#include "platform/graphics/TextLayout.h"
#include "shell/chrome/GlassChrome.h"

namespace sivo::voice {

namespace {

constexpr double kTwoPi = 6.283185307179586;

double smoothstep(double k) { return k * k * (3 - 2 * k); }

// Cross-fade progress over 0.6 s from `since` (1 when there is no start).
double fade(std::optional<double> since, double t) {
    if (!since) return 1;
    return smoothstep(std::clamp((t - *since) / 0.6, 0.0, 1.0));
}

std::vector<Color> mixPalettes(const std::vector<Color>& from, const std::vector<Color>& to, double s) {
    std::vector<Color> mixed;
    const std::size_t n = std::min(from.size(), to.size());
    for (std::size_t i = 0; i < n; ++i) mixed.push_back(mixPerceptual(from[i], to[i], s));
    return mixed;
}

// One line: line breaks become spaces, and a text wider than `width` ends in "…".
std::string oneLine(const std::string& text, const Font& font, double width) {
    std::string line;
    for (char32_t c : text::toCodePoints(text)) {
        if (text::isNewline(c))
            line += ' ';
        else
            line += text::fromCodePoints(std::u32string(1, c));
    }
    if (TextLayout(line, font).size().width <= width) return line;
    std::size_t lo = 0, hi = text::graphemeCount(line);
    while (lo < hi) {  // the longest prefix that fits with the ellipsis
        const std::size_t mid = (lo + hi + 1) / 2;
        if (TextLayout(text::graphemePrefix(line, mid) + "…", font).size().width <= width)
            lo = mid;
        else
            hi = mid - 1;
    }
    return text::trimWhitespace(text::graphemePrefix(line, lo)) + "…";
}

}  // namespace

bool VoiceHUDView::failureShown() const { return model && model->failure().has_value(); }

bool VoiceHUDView::flaring() const {
    return model && !failureShown() &&
           (model->phase() == VoicePhase::polishing || model->phase() == VoicePhase::translating);
}

std::string VoiceHUDView::symbolName() const {
    if (failureShown()) return "exclamationmark.triangle.fill";
    switch (model ? model->phase() : VoicePhase::recording) {
        case VoicePhase::recording: return "mic.fill";
        case VoicePhase::transcribing: return "waveform";
        case VoicePhase::polishing: return "sparkles";
        case VoicePhase::translating: return "globe";
    }
    return "mic.fill";
}

std::string VoiceHUDView::label(double t) const {
    if (!model) return "";
    if (failureShown()) return *model->failure();
    switch (model->phase()) {
        case VoicePhase::recording: {
            const long s = std::max(0L, static_cast<long>(std::trunc(t - model->startedAt())));
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%ld:%02ld", s / 60, s % 60);
            return buffer;
        }
        case VoicePhase::transcribing: return "识别中";
        case VoicePhase::polishing: return "润色中";
        case VoicePhase::translating: return "翻译中";
    }
    return "";
}

ui::ViewPtr VoiceHUDView::status(double t) const {
    const Color symbolColor = failureShown() ? theme.failureAccent : Color::secondary();
    const double room = theme.maxWidth - 2 * theme.rowPadding - theme.symbolSize - theme.rowSpacing;
    auto row = ui::hstack({ui::symbol(symbolName(), theme.symbolSize, theme.hudFont.weight, symbolColor),
                           ui::text(oneLine(label(t), theme.hudFont, room), theme.hudFont, Color::secondary())},
                          ui::VAlign::center, theme.rowSpacing);
    return ui::padding(std::move(row), EdgeInsets::symmetric(theme.rowPadding, 0));
}

ui::ViewPtr VoiceHUDView::body() const {
    const double t = MainLoop::main().now();
    const VoiceHUDView self = *this;
    auto aurora = ui::canvas([self](Canvas& canvas, Size size) { self.aurora(canvas, size, MainLoop::main().now()); });
    auto content = ui::zstack({std::move(aurora), status(t)});
    ui::FrameSpec sizing;
    sizing.height = theme.hudSize.height;
    sizing.minWidth = theme.hudSize.width;
    sizing.maxWidth = theme.maxWidth;
    auto framed = ui::frame(std::move(content), sizing);

    CapsuleBloomModifier capsule;
    capsule.shown = bloom && bloom->bloomed();
    capsule.retracting = bloom && bloom->retracting();
    capsule.anchor = BloomAnchor::leading;
    capsule.ballDiameter = theme.hudSize.height;
    capsule.glassVariant = theme.hudGlassVariant;
    capsule.glassTint = std::nullopt;
    capsule.cornerRadius = std::nullopt;
    capsule.morphsHeight = false;
    capsule.overshootSlack = theme.overshootSlack;
    return ui::padding(capsule.apply(std::move(framed)), EdgeInsets::all(theme.panelMargin));
}

double VoiceHUDView::intensity(double t) const {
    if (!model) return 0;
    if (failureShown()) return 0.3 + 0.1 * std::sin(1.7 * t);
    switch (model->phase()) {
        case VoicePhase::recording: return 0.22 + 0.78 * model->level();
        case VoicePhase::transcribing: return 0.4 + 0.15 * std::sin(3.2 * t);
        case VoicePhase::polishing:
        case VoicePhase::translating: {
            const double decay = model->flareAt() ? std::exp(-1.6 * (t - *model->flareAt())) : 1;
            return std::min(1.2 * decay + 0.5 + 0.12 * std::sin(6 * t), 1.6);
        }
    }
    return 0;
}

double VoiceHUDView::amplitude(double t) const {
    if (!model) return 0;
    if (failureShown()) {
        const double decay = model->failedAt() ? std::exp(-4 * (t - *model->failedAt())) : 1;
        return std::max(0.05 + 0.03 * std::sin(1.7 * t), decay * model->level());
    }
    switch (model->phase()) {
        case VoicePhase::recording: return model->level();
        case VoicePhase::transcribing: return 0.18 + 0.08 * std::sin(2.6 * t);
        case VoicePhase::polishing:
        case VoicePhase::translating: {
            const double decay = model->flareAt() ? std::exp(-1.6 * (t - *model->flareAt())) : 1;
            return std::min(0.85 * decay + 0.22 + 0.05 * std::sin(6 * t), 1.0);
        }
    }
    return 0;
}

std::vector<Color> VoiceHUDView::palette(double t) const {
    std::vector<Color> colors = theme.auroraColors;
    if (flaring()) {
        const auto& flare = model->phase() == VoicePhase::translating ? theme.translateColors : theme.polishColors;
        const double s = fade(model->flareAt(), t);
        if (s > 0) colors = mixPalettes(colors, flare, s);
    }
    if (failureShown()) {
        const double s = fade(model->failedAt(), t);
        if (s > 0) colors = mixPalettes(colors, theme.failureColors, s);
    }
    return colors;
}

double VoiceHUDView::drift(double t) const {
    if (flaring() && model->flareAt() && t > *model->flareAt()) {
        // The drift speeds up from 1/7 to 0.4 per second over the flare's first 0.6 s.
        const double f = *model->flareAt(), d = t - f;
        if (d < 0.6) return f / 7 + d / 7 + 0.2571428571428572 * d * d / 1.2;
        return f / 7 + 0.16285714285714287 + 0.4 * (d - 0.6);
    }
    return t / 7;
}

std::vector<Point> VoiceHUDView::crest(Size size, double t, double a) {
    const double w = size.width, h = size.height, mid = h / 2, A = (mid - 5) * a;
    std::vector<Point> points;
    for (double x = 0; x <= w; x += 2) {
        const double theta = kTwoPi * x / w;
        const double envelope = 0.65 + 0.35 * std::sin(0.9 * theta + 0.7 * t);
        const double wave = 0.55 * std::sin(2.1 * theta + 2.4 * t) + 0.3 * std::sin(3.7 * theta - 3.1 * t + 1.3) +
                            0.15 * std::sin(5.3 * theta + 4.2 * t + 2.6);
        points.push_back({x, mid - A * envelope * wave});
    }
    return points;
}

void VoiceHUDView::aurora(Canvas& canvas, Size size, double t) const {
    const double w = size.width, h = size.height;
    // Not laid out yet: there is no band to draw (and no angle to take per width).
    if (!model || !(w > 0) || !(h > 0)) return;
    const double a = std::clamp(amplitude(t), 0.0, 1.0);
    const double I = intensity(t);
    const std::vector<Color> colors = palette(t);
    if (colors.empty()) return;

    const std::vector<Point> points = crest(size, t, a);
    Path line;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i == 0)
            line.moveTo(points[i]);
        else
            line.lineTo(points[i]);
    }
    Path body = line;
    body.lineTo({w, h});
    body.lineTo({0, h});
    body.closeSubpath();

    // The canvas is a layer of its own: the layers below screen onto each other, not
    // onto the glass behind. Everything in it is blurred by 2 points at least, so
    // one pixel per point loses nothing.
    canvas.beginLayer(LayerStyle{1, BlendMode::normal, 0, 1});

    // 1. Glow: one soft blob per colour wandering round the capsule.
    canvas.beginLayer(LayerStyle{1, BlendMode::screen, 14});
    for (std::size_t i = 0; i < colors.size(); ++i) {
        const double n = static_cast<double>(i);
        const double angle = 2.1 * n + t * (0.13 * n + 0.32);
        const Point c{w * (0.5 + 0.44 * std::sin(angle)), h * (0.34 + 0.18 * std::sin(0.7 * angle + 1.2))};
        const double r = 0.2 * w;
        const double opacity = 0.16 + 0.12 * std::min(I, 1.0);
        canvas.fill(Path::ellipse(Rect(c.x - r, c.y - r, 2 * r, 2 * r)),
                    Gradient::radial({{0, colors[i].opacity(opacity)}, {1, colors[i].opacity(0)}}, c, 0, r));
    }
    canvas.endLayer();

    // 2. Band: the palette twice round, closed, sliding right with the drift.
    std::vector<Color> bandColors = colors;
    bandColors.insert(bandColors.end(), colors.begin(), colors.end());
    bandColors.push_back(colors.front());
    const double W = drift(t);
    const double x0 = w * (W - std::floor(W) - 1);
    const Gradient band = Gradient::linear(Gradient::evenStops(bandColors), {x0, 0}, {x0 + 2 * w, 0});
    const double L = std::min(0.5 * I + 0.3, 1.0);
    const double crestWidth = 1.5 + 1.5 * std::min(I, 1.0);
    const double bandBlur = 2 + 2.5 * a;
    canvas.beginLayer(LayerStyle{1, BlendMode::screen, bandBlur});
    canvas.fill(body, band.withOpacity(0.75 * L));
    canvas.stroke(line, band.withOpacity(std::min(L + 0.25, 1.0)), crestWidth);
    // 4. Sheen while recognising: a highlight sweeping across every 1.4 s.
    if (!failureShown() && model->phase() == VoicePhase::transcribing) {
        const double cycle = t / 1.4 - std::floor(t / 1.4);
        const double u = w * (1.5 * cycle - 0.25);
        canvas.fill(
            body, Gradient::linear(Gradient::evenStops({Color::white(1, 0), Color::white(1, 0.7), Color::white(1, 0)}),
                                   {u - 0.16 * w, 0}, {u + 0.16 * w, 0}));
    }
    canvas.endLayer();

    // 3. Boost: the band once more while the flare burns above full brightness.
    if (I > 1) {
        const double b = std::min((I - 1) / 0.6, 1.0);
        canvas.beginLayer(LayerStyle{1, BlendMode::screen, bandBlur});
        canvas.fill(body, band.withOpacity(b * 0.75 * L));
        canvas.stroke(line, band.withOpacity(b * std::min(L + 0.25, 1.0)), crestWidth);
        canvas.endLayer();
    }

    // 5. Ring: a short bright arc running round the rim during a flare.
    if (flaring()) {
        canvas.beginLayer(LayerStyle{1, BlendMode::screen, 2.5});
        const Gradient ring = Gradient::conic({{0, Color::white(1, 0)},
                                               {0.08, Color::white(1, 0.85)},
                                               {0.4, Color::white(1, 0)},
                                               {1, Color::white(1, 0)}},
                                              {w / 2, h / 2}, 2.6 * t);
        canvas.stroke(Path::capsule(Rect(0, 0, w, h).insetBy(1.2, 1.2)), ring, 2);
        canvas.endLayer();
    }
    canvas.endLayer();
}

}  // namespace sivo::voice
