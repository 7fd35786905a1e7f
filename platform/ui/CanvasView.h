#pragma once

#include <functional>

#include "platform/ui/View.h"

namespace sivo::ui {

// Custom drawing with the canvas's origin at the view's top-left corner.
class CanvasView final : public View {
public:
    using DrawFn = std::function<void(Canvas&, Size)>;
    CanvasView(DrawFn draw, Size ideal);
    const char* kind() const override { return "canvas"; }
    Size measure(const Proposal& p, LayoutPass&) override;
    void draw(Canvas& canvas) const override;

private:
    DrawFn draw_;
    Size ideal_;
};

ViewPtr canvas(CanvasView::DrawFn draw, Size ideal = {});

}  // namespace sivo::ui
