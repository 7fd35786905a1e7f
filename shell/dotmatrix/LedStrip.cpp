#include "shell/dotmatrix/LedStrip.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "platform/graphics/Animation.h"
#include "platform/graphics/CairoCanvas.h"
#include "platform/graphics/DrawingKey.h"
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
    const Point corner{center.x - dot * sprite.width / 2, center.y - dot * PixelSprite::kRows / 2};
    const auto paint = [&](Canvas& c) {
        Path dots;
        PixelSprite::appendDots(dots, sprite.rows, 0, dot, 0.82);
        if (dots.isEmpty()) return;
        const Path placed = dots.transformed(Transform::translation(corner.x, corner.y));
        c.drawShadow(placed, green.opacity(0.95 * opacity), glowRadius, {0, 0});
        c.fill(placed, green.opacity(opacity));
    };
    if (!canvas.cachesDrawings()) {
        paint(canvas);
        return;
    }
    // The logo stands still while the strip moves around it: kept as an image.
    std::uint64_t print = 1469598103934665603ull;
    for (const auto& row : sprite.rows)
        for (const std::uint64_t word : row) print = (print ^ word) * 1099511628211ull;
    const Rgba c = green.resolve(canvas.appearance());
    DrawingKey key("ledLogo");
    key.bits(print).number(sprite.width).exact(dot).exact(opacity).exact(glowRadius);
    for (const double v : {c.r, c.g, c.b, c.a}) key.exact(v);
    // The glow's blur reaches one and a half radii (and two pixels) past the dots.
    const double reach = 1.5 * std::abs(glowRadius) + 2;
    Rect bounds = Rect(corner.x, corner.y, dot * sprite.width, dot * PixelSprite::kRows).insetBy(-reach, -reach);
    if (auto* pixels = dynamic_cast<CairoCanvas*>(&canvas)) {
        // The image starts on a whole device pixel and keeps the dots' place within
        // it, so the logo lands where drawing it would.
        const auto start = pixels->onWholePixel(bounds);
        if (!start) {
            paint(canvas);
            return;
        }
        bounds = start->area;
        key.fixed(start->fx, 3).fixed(start->fy, 3).exact(start->scale);
    }
    canvas.drawCached(key, bounds, paint);
}

double ledHashFract(double v) {
    const double x = v * 43758.5453;
    return x - std::floor(x);
}

}  // namespace sivo
