#include "shell/archive/KeptDrawingView.h"

#include <cstdio>

namespace sivo {

void KeptDrawingView::draw(Canvas& canvas) const {
    if (frame_.width() <= 0 || frame_.height() <= 0) return;
    char size[64];
    std::snprintf(size, sizeof size, "|%.3fx%.3f", frame_.width(), frame_.height());
    canvas.drawCached(key_ + size, frame_.insetBy(-slack_, -slack_), [this](Canvas& c) { drawChildren(c); });
}

ui::ViewPtr keptDrawing(ui::ViewPtr child, std::string key, double slack) {
    return std::make_shared<KeptDrawingView>(std::move(child), std::move(key), slack);
}

}  // namespace sivo
