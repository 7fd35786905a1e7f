#pragma once

#include <optional>

#include "platform/base/Color.h"
#include "platform/graphics/Path.h"
#include "platform/ui/View.h"

namespace sivo::ui {

enum class ShapeKind { rectangle, roundedRectangle, capsule, circle, ellipse };

struct ShapeSpec {
    ShapeKind kind = ShapeKind::rectangle;
    double cornerRadius = 0;
    static ShapeSpec capsule() { return {ShapeKind::capsule, 0}; }
    static ShapeSpec rounded(double radius) { return {ShapeKind::roundedRectangle, radius}; }
    Path path(const Rect& r) const;
};

// A shape filled (and optionally stroked) to the size it is offered.
class ShapeView final : public View {
public:
    ShapeView(ShapeSpec shape, Color fill, std::optional<Color> stroke = std::nullopt, double lineWidth = 1);
    const char* kind() const override { return "shape"; }
    Size measure(const Proposal& p, LayoutPass&) override;
    void draw(Canvas& canvas) const override;

protected:
    void describe(nlohmann::json& j) const override;

private:
    ShapeSpec shape_;
    Color fill_;
    std::optional<Color> stroke_;
    double lineWidth_;
};

ViewPtr shape(ShapeSpec shape, Color fill);

}  // namespace sivo::ui
