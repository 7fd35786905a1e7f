#pragma once

#include <optional>

#include "platform/base/Color.h"
#include "platform/ui/View.h"
#include "shell/dotmatrix/PixelSprite.h"

namespace sivo {

// v × 43758.5453 less its floor: the hash both strips draw their noise from.
double ledHashFract(double v);

// What the stage's two LED strips share: a view as wide as offered and a fixed
// height whose drawing follows the clock. It keeps a frame timer (a redraw every
// frame, no layout) only while it is live (on the stage's current page) and laid
// out in a window that is on screen; out of the tree, on a page that is only
// wiping past, or in a hidden window, it keeps none. One that is not live stands
// still at the moment it was first laid out so (kept by the window while it stays
// in the tree): frame after frame it draws the same, and nothing of it is drawn
// again.
class LedStripView : public ui::View {
public:
    LedStripView(double height, bool live) : height_(height), live_(live) {}
    Size measure(const ui::Proposal& proposal, ui::LayoutPass& pass) override;
    // In a row it takes the width the row's other children leave.
    bool isFlexibleWidth() const override { return true; }
    void place(const Rect& frame, ui::LayoutPass& pass) override;
    // Whether it follows the clock: each frame of it differs from the last.
    bool isLive() const { return !still_; }
    // What any frame of it may touch, drawn cheaply where it draws: its strip whole
    // (the moving dots stay inside it) and what it draws around that. A live strip's
    // frame changes all of it, so the window can tell that without walking every dot.
    virtual void drawReach(Canvas& canvas) const = 0;

protected:
    // The seconds since the reference date its frame shows.
    double clockSeconds() const;
    // The sprite as round dots (diameter 0.82 of the cell) centred on `center`, in
    // `color`, over a glow of the same green at 0.95 blurred by `glowRadius`.
    static void drawLogo(Canvas& canvas, const PixelSprite& sprite, Point center, double dot, const Color& green,
                         double opacity, double glowRadius);
    double height_ = 0;
    bool live_ = true;
    std::optional<double> still_;
};

}  // namespace sivo
