#include "shell/stage/TranslationTouchBar.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <numbers>
#include <optional>

#include "platform/graphics/Animation.h"

namespace sivo {

namespace {

// Rounds halves away from zero.
int roundAway(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

TranslationParticleNoise TranslationParticleNoise::at(int x, int r, bool rightLane) {
    const double h = 1009.0 * x + 131.0 * r + (rightLane ? 7919.0 : 0.0);
    auto fract = ledHashFract;
    TranslationParticleNoise n;
    n.breakup = fract(std::sin(12.9898 * h + 0.31));
    n.birth = 0.72 * fract(std::sin(3.71 * h + 1.93));
    n.scaleJitter = fract(std::sin(4.117 * h + 2.31));
    n.inward = 0.45 * fract(std::sin(1.931 * h + 0.17)) + 0.35 + 0.4 * (n.scaleJitter - 0.5);
    n.vertical = 2 * fract(std::sin(7.733 * h + 5.73)) - 1;
    return n;
}

std::string TranslationTouchBar::helloWorld(const std::string& code) {
    static const std::map<std::string, std::string> greetings{
        {"zh-Hans", "你好，世界"}, {"zh-Hant", "你好，世界"},  {"en", "Hello, World"}, {"ja", "こんにちは世界"},
        {"ko", "안녕하세요 세계"}, {"fr", "Bonjour le monde"}, {"de", "Hallo Welt"},   {"es", "Hola Mundo"},
        {"pt", "Olá Mundo"},       {"it", "Ciao mondo"},       {"ru", "Привет, мир"},
    };
    auto it = greetings.find(code);
    return it == greetings.end() ? "Hello, World" : it->second;
}

const PixelSprite& TranslationTouchBar::logo() const {
    return llmProvider == ChatCompletions::Provider::mimo ? PixelSprite::mimoModel() : PixelSprite::deepSeekModel();
}

std::string TranslationTouchBar::accessibilityLabel() const {
    return std::string("当前翻译模型：") + (llmProvider == ChatCompletions::Provider::mimo ? "小米 MiMo" : "DeepSeek");
}

ui::ViewPtr TranslationTouchBar::body() const { return std::make_shared<TranslationTouchBarView>(*this); }

namespace {

const std::shared_ptr<const TranslationTouchBarView::Lane>& noLane() {
    static const auto none = std::make_shared<const TranslationTouchBarView::Lane>();
    return none;
}

}  // namespace

TranslationTouchBarView::TranslationTouchBarView(TranslationTouchBar bar)
    : LedStripView(bar.height, bar.live),
      bar_(std::move(bar)),
      px_(TranslationTouchBarPixelMetrics::forDot(bar_.tabDot)),
      left_(noLane()),
      right_(noLane()) {}

// A lane follows from its greeting, side and size alone, and a page turn lays the
// stage out anew in every frame: the last few are kept and shared.
std::shared_ptr<const TranslationTouchBarView::Lane> TranslationTouchBarView::prepare(const std::string& greeting,
                                                                                      TranslationBannerLane lane,
                                                                                      int rows, double fontSize,
                                                                                      int gap) {
    struct Kept {
        std::string greeting;
        TranslationBannerLane lane;
        int rows;
        double fontSize;
        int gap;
        std::shared_ptr<const Lane> prepared;
    };
    static std::mutex mutex;
    static std::deque<Kept> kept;  // the most recent first
    std::lock_guard lock(mutex);
    for (auto it = kept.begin(); it != kept.end(); ++it)
        if (it->greeting == greeting && it->lane == lane && it->rows == rows && it->fontSize == fontSize &&
            it->gap == gap) {
            Kept found = std::move(*it);
            kept.erase(it);
            kept.push_front(std::move(found));
            return kept.front().prepared;
        }
    auto out = std::make_shared<Lane>();
    out->phrase = RuntimePixelFont::rasterize(greeting, rows, fontSize, 1);
    out->period = std::max(1, out->phrase.width + gap);
    const bool right = lane == TranslationBannerLane::secondary;
    out->columns.reserve(out->phrase.columns.size());
    for (const auto& column : out->phrase.columns) {
        PreparedColumn prepared{column.x, {}};
        prepared.points.reserve(column.rows.size());
        for (int r : column.rows) prepared.points.push_back({r, TranslationParticleNoise::at(column.x, r, right)});
        out->columns.push_back(std::move(prepared));
    }
    kept.push_front({greeting, lane, rows, fontSize, gap, out});
    if (kept.size() > 8) kept.pop_back();
    return out;
}

void TranslationTouchBarView::place(const Rect& frame, ui::LayoutPass& pass) {
    LedStripView::place(frame, pass);
    size_ = frame.size;
    const double pitch = px_.pitch;
    // A cell of no size (or no room) would divide by zero and never finish a copy.
    drawable_ = std::isfinite(pitch) && pitch > 0 && bar_.height > 0 && size_.width > 0;
    if (!drawable_) {
        rows_ = 0;
        left_ = right_ = noLane();
        return;
    }
    rows_ = std::clamp(roundAway(bar_.height / pitch), 1, 32);
    const double fontSize = bar_.metrics.fontRatio * rows_;
    const int gap = roundAway(bar_.metrics.sentenceGap * rows_);
    left_ = prepare(TranslationTouchBar::helloWorld(bar_.primary.code), TranslationBannerLane::primary, rows_, fontSize,
                    gap);
    right_ = prepare(TranslationTouchBar::helloWorld(bar_.secondary.code), TranslationBannerLane::secondary, rows_,
                     fontSize, gap);
    const double w = size_.width, s = w / 2;
    const double half =
        std::min(px_.logoDot * bar_.logo().width * 0.5 + bar_.uiScale * bar_.metrics.logoClearanceBase, w / 2);
    zoneL_ = s - half;
    zoneR_ = s + half;
    fracture_ = std::min(zoneL_, std::max(0.0, bar_.uiScale * bar_.metrics.fractureWidthBase));
}

void TranslationTouchBarView::draw(Canvas& canvas) const {
    canvas.save();
    canvas.translate(frame_.minX(), frame_.minY());
    drawFrame(canvas, clockSeconds());
    canvas.restore();
}

void TranslationTouchBarView::drawReach(Canvas& canvas) const {
    canvas.save();
    canvas.translate(frame_.minX(), frame_.minY());
    if (drawable_) {
        const Rect strip(0, 0, size_.width, size_.height);
        canvas.save();
        canvas.clip(Path::rect(strip));
        canvas.fill(Path::rect(strip), Color::white(1));
        canvas.restore();
    }
    drawLogo(canvas, bar_.logo(), {size_.width / 2, size_.height / 2}, px_.logoDot, bar_.ledGreen,
             bar_.metrics.logoOpacity, bar_.uiScale * bar_.metrics.logoGlowBase);
    canvas.restore();
}

void TranslationTouchBarView::drawFrame(Canvas& canvas, double seconds) const {
    if (drawable_) {
        // The canvas ends at the strip's edges; particles that drift past them are cut.
        canvas.save();
        canvas.clip(Path::rect(Rect(0, 0, size_.width, size_.height)));
        const double offset = seconds * bar_.metrics.scrollSpeed * bar_.uiScale;
        drawLane(canvas, *left_, false, offset);
        drawLane(canvas, *right_, true, offset);
        canvas.restore();
    }
    drawLogo(canvas, bar_.logo(), {size_.width / 2, size_.height / 2}, px_.logoDot, bar_.ledGreen,
             bar_.metrics.logoOpacity, bar_.uiScale * bar_.metrics.logoGlowBase);
}

void TranslationTouchBarView::drawLane(Canvas& canvas, const Lane& lane, bool right, double offset) const {
    if (lane.columns.empty()) return;
    const double pitch = px_.pitch, d = px_.dotSize, inset = (pitch - d) / 2;
    const double w = size_.width, h = size_.height;
    const double L = zoneL_, R = zoneR_, F = std::max(fracture_, 0.001);
    const double period = pitch * lane.period;
    double c = std::fmod(offset, period);
    if (c < 0) c += period;
    const double first = right ? R - c - period : -c - period;
    const double end = right ? w + period : L + period;
    const double banner = bar_.metrics.bannerOpacity;
    const double travelX = (right ? -1 : 1) * bar_.uiScale * bar_.metrics.particleTravelXBase;
    const double travelY = bar_.uiScale * bar_.metrics.particleTravelYBase;
    const Color white = Color::white(1);
    // Columns the clip hides (a wipe's other side) are left out.
    const std::optional<Rect> shown = canvas.visibleBounds();
    const auto hidden = [&shown](double x0, double x1) { return shown && (x1 < shown->minX() || x0 > shown->maxX()); };

    std::vector<Point> dots, whole;
    const auto dotAt = [&](double x, int row) { return Point{x + d / 2, inset + pitch * row + d / 2}; };
    for (double start = first; start < end; start += period) {
        for (const auto& column : lane.columns) {
            const double b = inset + start + pitch * column.x;
            const double m = b + d / 2;
            if (m < 0 || m > w) continue;
            if (right ? !(b > R) : !(b + d < L)) continue;
            const double p = std::clamp(1 - (right ? m - R : L - m) / F, 0.0, 1.0);
            if (p <= 0 && hidden(b, b + d)) continue;
            if (p <= 0) {
                for (const auto& point : column.points) whole.push_back(dotAt(b, point.row));
                continue;
            }
            // Near the logo the greeting breaks up: late pixels stay, fading, while
            // the others fly towards the logo as green particles.
            const double threshold = std::pow(p, 0.82);
            dots.clear();
            if (!hidden(b, b + d))
                for (const auto& point : column.points)
                    if (point.noise.breakup > threshold) dots.push_back(dotAt(b, point.row));
            if (!dots.empty()) canvas.fillDots(dots, d / 2, white.opacity(banner * std::pow(1 - p, 0.38)));
            for (const auto& point : column.points) {
                const auto& n = point.noise;
                if (!(n.birth < p)) continue;
                const double t = std::clamp((p - n.birth) / std::max(1 - n.birth, 0.001), 0.0, 1.0);
                const double size = std::max(d * (n.scaleJitter * 0.12 + (1 - t) * 0.34 + 0.28), 0.35);
                const double cx = m + n.inward * travelX * t;
                const double cy = inset + pitch * point.row + d / 2 + n.vertical * travelY * t;
                const Rect box(cx - size / 2, cy - size / 2, size, size);
                if (box.maxX() <= 0 || box.minX() >= w || box.maxY() <= 0 || box.minY() >= h) continue;
                if (right ? !(box.minX() > R) : !(box.maxX() < L)) continue;
                if (hidden(box.minX(), box.maxX())) continue;
                const double opacity = std::sin(t * std::numbers::pi) * 0.82;
                if (opacity > 1e-9) canvas.fill(Path::ellipse(box), bar_.ledGreen.opacity(opacity));
            }
        }
    }
    // The whole columns' dots in one go: they are one colour, and the particles fly
    // inward, away from them.
    canvas.fillDots(whole, d / 2, white.opacity(banner));
}

void TranslationTouchBarView::describe(nlohmann::json& j) const {
    j["rows"] = rows_;
    j["greetings"] = {TranslationTouchBar::helloWorld(bar_.primary.code),
                      TranslationTouchBar::helloWorld(bar_.secondary.code)};
    j["logoColumns"] = bar_.logo().width;
    j["accessibilityLabel"] = bar_.accessibilityLabel();
    j["zone"] = {ui::detail::round3(zoneL_), ui::detail::round3(zoneR_)};
    j["periods"] = {left_->period, right_->period};
}

}  // namespace sivo
