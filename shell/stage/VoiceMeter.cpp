#include "shell/stage/VoiceMeter.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <numbers>
#include <optional>

#include "platform/graphics/Oklab.h"
#include "platform/ui/HostingView.h"

namespace sivo {

namespace {

const PixelSprite& spriteFor(VoiceASRModel model) {
    return model == VoiceASRModel::mimo ? PixelSprite::mimoModel() : PixelSprite::qwenModel();
}

}  // namespace

ui::ViewPtr VoiceMeter::body() const { return std::make_shared<VoiceMeterView>(*this); }

VoiceMeterWave VoiceMeterWave::forBar(int n) {
    const double k = n;
    const double tau = 2 * std::numbers::pi;
    return {1.4 + 0.9 * ledHashFract(std::sin(4.11 * k)), 2.9 + 1.3 * ledHashFract(std::sin(9.71 * k)),
            5.0 + 1.7 * ledHashFract(std::sin(2.53 * k)), tau * ledHashFract(std::sin(12.9898 * k)),
            tau * ledHashFract(std::sin(78.233 * k)),     tau * ledHashFract(std::sin(37.719 * k))};
}

void VoiceMeterState::resetTransition(bool clearRendered) {
    transitionActive = false;
    transitionReturning = false;
    transitionSourceModel.reset();
    transitionTargetModel.reset();
    transitionBody.setImmediately(0);
    transitionPeak.setImmediately(0);
    if (clearRendered) renderedASRModel.reset();
}

VoiceMeterView::VoiceMeterView(VoiceMeter meter)
    : LedStripView(meter.height, meter.live), meter_(std::move(meter)), state_(std::make_shared<VoiceMeterState>()) {}

void VoiceMeterView::place(const Rect& frame, ui::LayoutPass& pass) {
    LedStripView::place(frame, pass);
    size_ = frame.size;
    if (!pass.host) return;
    // The state lives as long as the strip stays in the window's tree.
    auto& kept = pass.host->viewState<std::shared_ptr<VoiceMeterState>>(path_ + "#meter");
    if (!kept) kept = state_;
    state_ = kept;
    ui::HostingView* host = pass.host;
    state_->redraw = [host, alive = host->lifetime()] {
        if (alive.lock()) host->setNeedsDisplay();
    };
    if (state_->taskKey == meter_.centerpiece) return;
    // Shown for the first time or given another centerpiece: the old task stops and
    // a new one synchronises.
    state_->task.cancel();
    state_->step.cancel();
    state_->task = CancellationSource();
    state_->taskKey = meter_.centerpiece;
    std::weak_ptr<VoiceMeterState> weak = state_;
    const CancellationToken token = state_->task.token();
    MainLoop::main().post([weak, centerpiece = meter_.centerpiece, metrics = meter_.metrics, token] {
        if (auto state = weak.lock(); state && !token.isCancelled())
            synchronizeCenterpiece(state, centerpiece, metrics, token);
    });
}

void VoiceMeterView::synchronizeCenterpiece(const std::shared_ptr<VoiceMeterState>& state,
                                            VoiceMeterCenterpiece centerpiece, const VoiceMeter::Metrics& metrics,
                                            CancellationToken token) {
    if (!centerpiece.model) {
        state->resetTransition(true);
    } else if (!state->renderedASRModel) {
        state->renderedASRModel = centerpiece.model;
        state->resetTransition(false);
    } else if (*state->renderedASRModel == *centerpiece.model) {
        state->resetTransition(false);
    } else {
        animateModelTransition(state, *centerpiece.model, metrics, token);
    }
    if (state->redraw) state->redraw();
}

void VoiceMeterView::animateModelTransition(const std::shared_ptr<VoiceMeterState>& state, VoiceASRModel model,
                                            const VoiceMeter::Metrics& metrics, CancellationToken token) {
    if (!state->renderedASRModel) {
        state->renderedASRModel = model;
        return;
    }
    auto& loop = MainLoop::main();
    state->transitionActive = true;
    state->transitionReturning = false;
    state->transitionSourceModel = state->renderedASRModel;
    state->transitionTargetModel = model;
    state->transitionBody.setImmediately(0);
    state->transitionPeak.setImmediately(0);
    const double rise = metrics.transitionRise, fall = metrics.transitionFall, lag = metrics.transitionPeakLag;
    state->transitionBody.animate(1, Animation::easeIn(rise), loop.now());
    state->transitionPeak.animate(1, Animation::easeIn(rise), loop.now());
    std::weak_ptr<VoiceMeterState> weak = state;
    // A cancelled task leaves the state as it is; the next synchronisation resets it.
    state->step = loop.postAfter(rise, [weak, model, fall, lag, token] {
        auto state = weak.lock();
        if (!state || token.isCancelled()) return;
        auto& loop = MainLoop::main();
        state->renderedASRModel = model;  // swapped while the bars cover it
        state->transitionReturning = true;
        state->transitionBody.animate(0, Animation::easeOut(fall), loop.now());
        state->transitionPeak.animate(0, Animation::easeOut(fall + lag), loop.now());
        if (state->redraw) state->redraw();
        state->step = loop.postAfter(fall + lag, [weak, token] {
            auto state = weak.lock();
            if (!state || token.isCancelled()) return;
            state->resetTransition(false);
            if (state->redraw) state->redraw();
        });
    });
}

VoiceMeterView::Logo VoiceMeterView::visibleLogo() const {
    if (!meter_.centerpiece.model) return {&PixelSprite::qwenModel(), "会议录音"};
    const VoiceASRModel model = state_->renderedASRModel.value_or(*meter_.centerpiece.model);
    return {&spriteFor(model),
            std::string("当前识别模型：") + (model == VoiceASRModel::mimo ? "小米 MiMo" : "千问百炼")};
}

int VoiceMeterView::rows() const {
    const double cell = meter_.tabDot * meter_.metrics.meterPixel;
    if (!(cell > 0) || !std::isfinite(cell)) return 0;
    return std::max(1, static_cast<int>(std::ceil(size_.height / cell)));
}

int VoiceMeterView::bars() const {
    const double cell = meter_.tabDot * meter_.metrics.meterPixel;
    if (!(cell > 0) || !std::isfinite(cell)) return 0;
    const int cols = std::max(1, static_cast<int>(std::lround(meter_.metrics.meterBarCols)));
    return std::max(1, static_cast<int>(std::ceil(size_.width / (cols * cell))));
}

namespace {

// The waves' phase counts seconds since the reference date, so their arguments run
// past 1e9, where the C library's sine takes its slow long reduction in every call
// (hundreds a frame). Whole turns are taken off first, by 2π in two parts: the
// first step is exact (both terms are multiples of 2π's last bit and the difference
// is small), so the sine comes out the same to its last bit or so.
double turnSine(double x) {
    constexpr double twoPi = 2 * std::numbers::pi;
    constexpr double twoPiLow = 2.4492935982947064e-16;  // 2π less its double
    const double turns = std::nearbyint(x / twoPi);
    return std::sin(std::fma(-turns, twoPiLow, std::fma(-turns, twoPi, x)));
}

}  // namespace

double VoiceMeterView::level(const VoiceMeterWave& w, double tau) const {
    const double mix =
        0.55 * turnSine(w.fA * tau + w.phA) + 0.3 * turnSine(w.fB * tau + w.phB) + 0.15 * turnSine(w.fC * tau + w.phC);
    return meter_.metrics.meterPeak * std::clamp(0.5 + 0.5 * mix, 0.08, 1.0);
}

double VoiceMeterView::heldMeterLevel(const VoiceMeterWave& wave, double tau, double current) const {
    const double hold = meter_.metrics.meterPeakHold;
    if (hold <= 0) return current;
    const double speed = meter_.metrics.meterSpeed, decay = std::max(0.0, double(meter_.metrics.meterPeakDecay));
    double held = current;
    for (int u = 1; u <= 6; ++u) {
        const double age = hold * u / 6;
        const double sample = level(wave, tau - age * speed) - std::max(age, 0.0) * decay;
        held = std::clamp(std::max(held, sample), 0.0, 1.0);
    }
    return held;
}

double VoiceMeterView::zoneWidth(const PixelSprite& sprite) const {
    return sprite.width * meter_.tabDot * meter_.metrics.logoScale + 2 * meter_.metrics.logoClearance * meter_.uiScale;
}

double VoiceMeterView::staggered(double base, double progress) const {
    const double b = std::clamp(base, 0.0, 1.0), k = std::clamp(progress, 0.0, 1.0);
    const double s = std::clamp(double(meter_.metrics.transitionStagger), 0.0, 0.95);
    const double u = std::clamp((k - s * (1 - b)) / (1 - s * (1 - b)), 0.0, 1.0);
    return b + (1 - b) * u;
}

void VoiceMeterView::draw(Canvas& canvas) const {
    canvas.save();
    canvas.translate(frame_.minX(), frame_.minY());
    drawFrame(canvas, clockSeconds(), MainLoop::main().now());
    canvas.restore();
}

void VoiceMeterView::drawReach(Canvas& canvas) const {
    const auto& m = meter_.metrics;
    canvas.save();
    canvas.translate(frame_.minX(), frame_.minY());
    if (size_.width > 0 && size_.height > 0) {
        const Rect strip(0, 0, size_.width, size_.height);
        canvas.save();
        canvas.clip(Path::rect(strip));
        canvas.fill(Path::rect(strip), Color::white(1));
        canvas.restore();
    }
    drawLogo(canvas, *visibleLogo().sprite, {size_.width / 2, size_.height / 2}, meter_.tabDot * m.logoScale,
             meter_.ledGreen, m.logoOpacity, m.logoGlow * meter_.uiScale);
    canvas.restore();
}

std::vector<VoiceMeterView::Bar> VoiceMeterView::frameBars(double seconds, double now) const {
    std::vector<Bar> out;
    const auto& m = meter_.metrics;
    const double meterDot = meter_.tabDot * m.meterPixel;
    // A cell of no size would divide by zero: no bars.
    if (!std::isfinite(meterDot) || meterDot <= 0 || size_.width <= 0 || size_.height <= 0) return out;
    const int cols = std::max(1, static_cast<int>(std::lround(m.meterBarCols)));
    const double w = size_.width, barWidth = cols * meterDot;
    const double tau = seconds * m.meterSpeed;
    const int rowCount = rows(), barCount = bars();
    const double fill = std::clamp(double(m.meterPixelFill), 0.1, 1.0);
    const auto& st = *state_;
    const double current = zoneWidth(*visibleLogo().sprite);
    const double source = st.transitionSourceModel ? zoneWidth(spriteFor(*st.transitionSourceModel)) : current;
    const double target = st.transitionTargetModel ? zoneWidth(spriteFor(*st.transitionTargetModel)) : current;
    const double widest = std::max(source, target);
    const bool transitioning =
        meter_.centerpiece.model && st.transitionSourceModel && st.transitionTargetModel && st.transitionActive;
    const double body = st.transitionBody.value(now), peak = st.transitionPeak.value(now);
    const Color barColor = m.meterBarColor, peakColor = m.meterPeakColor;
    auto hits = [w](double x0, double x1, double zone) { return x0 < (w + zone) / 2 && x1 > (w - zone) / 2; };

    out.reserve(static_cast<std::size_t>(barCount));
    for (int i = 0; i < barCount; ++i) {
        const double x0 = i * barWidth, x1 = x0 + barWidth;
        const bool maxHit = transitioning && hits(x0, x1, widest);
        if (!transitioning && hits(x0, x1, current)) continue;  // the logo stays clear
        const VoiceMeterWave wave = VoiceMeterWave::forBar(i);
        const double L = level(wave, tau);
        // Over the logo the bars start from nothing: the source's zone while they
        // rise, the target's while they fall.
        const bool covered = maxHit && hits(x0, x1, st.transitionReturning ? target : source);
        const double base = covered ? 0 : L;
        const double shown = maxHit ? staggered(base, body) : std::clamp(base, 0.0, 1.0);
        Bar bar;
        bar.index = i;
        bar.x0 = x0;
        bar.lit = std::clamp(static_cast<int>(std::ceil(shown * rowCount)), 0, rowCount);
        const bool glowing = maxHit && body > 0;
        bar.segmentColor = glowing ? mixPerceptual(barColor, meter_.ledGreen, body) : barColor;
        bar.segmentHeight = meterDot * (glowing ? fill + (1 - fill) * body : fill);

        const double held = covered ? 0 : heldMeterLevel(wave, tau, L);
        const double peakLevel = std::max(maxHit ? staggered(held, peak) : std::clamp(held, 0.0, 1.0), shown);
        const int pk = static_cast<int>(std::ceil(peakLevel * rowCount));
        if (pk > 0) {
            const double p = maxHit ? peak : 0;
            bar.peakRow = rowCount - std::min(pk, rowCount);
            bar.peakHeight = meterDot * (fill + (1 - fill) * p);
            bar.peakColor = p > 0 ? mixPerceptual(peakColor, meter_.ledGreen, p) : peakColor;
        }
        out.push_back(bar);
    }
    return out;
}

void VoiceMeterView::drawFrame(Canvas& canvas, double seconds, double now) const {
    const auto& m = meter_.metrics;
    const double meterDot = meter_.tabDot * m.meterPixel;
    const double barWidth = std::max(1, static_cast<int>(std::lround(m.meterBarCols))) * meterDot;
    const int rowCount = rows();
    const auto bars = frameBars(seconds, now);
    // The canvas ends at the strip's edges (the top row of a height that is no whole
    // number of cells is cut).
    if (!bars.empty()) {
        canvas.save();
        canvas.clip(Path::rect(Rect(0, 0, size_.width, size_.height)));
    }
    // Bars the clip hides (a wipe's other side) are left out.
    const std::optional<Rect> shown = bars.empty() ? std::nullopt : canvas.visibleBounds();
    for (const Bar& bar : bars) {
        if (shown && (bar.x0 + barWidth < shown->minX() || bar.x0 > shown->maxX())) continue;
        if (bar.lit > 0) {
            Path segments;
            for (int r = rowCount - bar.lit; r < rowCount; ++r)
                segments.append(Path::rect(
                    Rect(bar.x0, (meterDot - bar.segmentHeight) / 2 + meterDot * r, barWidth, bar.segmentHeight)));
            canvas.fill(segments, bar.segmentColor);
        }
        if (bar.peakRow >= 0)
            canvas.fill(Path::rect(Rect(bar.x0, (meterDot - bar.peakHeight) / 2 + meterDot * bar.peakRow, barWidth,
                                        bar.peakHeight)),
                        bar.peakColor);
    }
    if (!bars.empty()) canvas.restore();
    drawLogo(canvas, *visibleLogo().sprite, {size_.width / 2, size_.height / 2}, meter_.tabDot * m.logoScale,
             meter_.ledGreen, m.logoOpacity, m.logoGlow * meter_.uiScale);
}

void VoiceMeterView::describe(nlohmann::json& j) const {
    const Logo logo = visibleLogo();
    j["rows"] = rows();
    j["bars"] = bars();
    j["logoColumns"] = logo.sprite->width;
    j["accessibilityLabel"] = logo.accessibilityLabel;
    const auto& st = *state_;
    if (st.renderedASRModel) j["renderedASRModel"] = std::string(st.renderedASRModel->rawValue());
    j["transitionActive"] = st.transitionActive;
    j["transitionReturning"] = st.transitionReturning;
}

}  // namespace sivo
