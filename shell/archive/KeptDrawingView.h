#pragma once

#include <string>

#include "platform/ui/ModifierViews.h"

namespace sivo {

// Draws its content as one kept drawing named by `key`, which must name everything
// the content's pixels depend on besides its place and size (both are added). A
// pixel canvas lays the kept image down instead of drawing again, and the window's
// damage sees one drawing by key and place: rich text otherwise counts as changed
// in every frame, over the whole window. `slack` points of room around the frame
// for what reaches past it (glyphs).
class KeptDrawingView final : public ui::ModifierView {
public:
    KeptDrawingView(ui::ViewPtr child, std::string key, double slack)
        : ModifierView(std::move(child)), key_(std::move(key)), slack_(slack) {}
    const char* kind() const override { return "keptDrawing"; }
    void draw(Canvas& canvas) const override;

private:
    std::string key_;
    double slack_;
};

ui::ViewPtr keptDrawing(ui::ViewPtr child, std::string key, double slack);

}  // namespace sivo
