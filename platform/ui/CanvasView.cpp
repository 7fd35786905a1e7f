#include "platform/ui/CanvasView.h"

namespace sivo::ui {

CanvasView::CanvasView(DrawFn draw, Size ideal) : draw_(std::move(draw)), ideal_(ideal) {}

Size CanvasView::measure(const Proposal& p, LayoutPass&) {
    return {p.width.value_or(ideal_.width), p.height.value_or(ideal_.height)};
}

void CanvasView::draw(Canvas& canvas) const {
    if (!draw_) return;
    canvas.save();
    canvas.translate(frame_.minX(), frame_.minY());
    draw_(canvas, frame_.size);
    canvas.restore();
}

ViewPtr canvas(CanvasView::DrawFn draw, Size ideal) { return std::make_shared<CanvasView>(std::move(draw), ideal); }

}  // namespace sivo::ui
