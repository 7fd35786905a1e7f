#include "shell/dotmatrix/LedStrip.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/graphics/Animation.h"
#include "platform/ui/HostingView.h"

namespace sivo {

Size LedStripView::measure(const ui::Proposal& proposal, ui::LayoutPass&) {
    return {std::max(0.0, proposal.width.value_or(0)), std::max(0.0, height_)};
}

void LedStripView::place(const Rect& frame, ui::LayoutPass& pass) {
    frame_ = frame;
    if (!live_ && pass.host) {
        auto& still = pass.host->viewState<std::optional<double>>(path_ + "#still");
        if (!still) still = secondsSinceReferenceDate();
        still_ = still;
    }
    if (!live_ || !pass.host || !pass.host->isWindowVisible()) return;
    // Kept by tree position: a layout without this strip (another page, a hidden
    // window) drops the timer with it.
    auto& timer = pass.host->viewState<std::shared_ptr<FrameTimer>>(path_ + "#frames");
    if (timer) return;
    timer = std::make_shared<FrameTimer>();
    ui::HostingView* host = pass.host;
    timer->start([host] { host->setNeedsDisplay(); });
}

double LedStripView::clockSeconds() const { return still_ ? *still_ : secondsSinceReferenceDate(); }

void LedStripView::drawLogo(Canvas& canvas, const PixelSprite& sprite, Point center, double dot, const Color& green,
                            double opacity, double glowRadius) {
    if (!(dot > 0)) return;
    Path dots;
    PixelSprite::appendDots(dots, sprite.rows, 0, dot, 0.82);
    if (dots.isEmpty()) return;
    const Path placed = dots.transformed(
        Transform::translation(center.x - dot * sprite.width / 2, center.y - dot * PixelSprite::kRows / 2));
    canvas.drawShadow(placed, green.opacity(0.95 * opacity), glowRadius, {0, 0});
    canvas.fill(placed, green.opacity(opacity));
}

double ledHashFract(double v) {
    const double x = v * 43758.5453;
    return x - std::floor(x);
}

}  // namespace sivo
