#include "platform/ui/GlassEffectView.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/graphics/Path.h"

namespace sivo::ui {

namespace {

// `top` laid over `under`, in each appearance.
Color over(const Color& top, const Color& under) {
    return Color::dynamic(sivo::over(top.resolve(Appearance::light), under.resolve(Appearance::light)),
                          sivo::over(top.resolve(Appearance::dark), under.resolve(Appearance::dark)));
}

}  // namespace

Size GlassEffectView::measure(const Proposal& p, LayoutPass&) { return {p.width.value_or(0), p.height.value_or(0)}; }

void GlassEffectView::setContentView(ViewPtr content) {
    children_.clear();
    if (content) children_.push_back(std::move(content));
}

void GlassEffectView::place(const Rect& frame, LayoutPass& pass) {
    frame_ = frame;
    for (auto& c : children_) {
        c->measure({frame.width(), frame.height()}, pass);
        c->place(frame, pass);
    }
}

void GlassEffectView::draw(Canvas& canvas) const {
    if (frame_.width() <= 0 || frame_.height() <= 0) return;
    const Path shape = Path::roundedRect(frame_, cornerRadius_);
    const bool clear = style_ == 1;
    const Color shadow = Color::dynamic({0, 0, 0, 0.16}, {0, 0, 0, 0.38});
    if (shadowInside_) {
        canvas.drawShadowWithin(shape, shape, shadow, 10, {0, 3});
    } else {
        canvas.drawShadow(shape, shadow, 10, {0, 3});
    }
    std::vector<Color> tints{clear ? Color::dynamic({1, 1, 1, 0.12}, {0, 0, 0, 0.12})
                                   : Color::dynamic({0.98, 0.98, 0.99, 0.5}, {0.17, 0.17, 0.19, 0.5})};
    if (tint_) tints.push_back(*tint_);
    canvas.tintedBackdrop(shape, clear ? 6 : 16, tints);
    // A thin light edge, as the material catches light along its rim.
    const Color edge = Color::dynamic({1, 1, 1, 0.6}, {1, 1, 1, 0.16});
    canvas.stroke(Path::roundedRect(frame_.insetBy(0.5, 0.5), std::max(0.0, cornerRadius_ - 0.5)),
                  outline_ ? over(*outline_, edge) : edge, 1);
    if (!children_.empty()) {
        canvas.save();
        canvas.clip(shape);
        drawChildren(canvas);
        canvas.restore();
    }
}

void GlassEffectView::describe(nlohmann::json& j) const {
    j["style"] = style_;
    j["cornerRadius"] = detail::round3(cornerRadius_);
    if (variant_) j["variant"] = *variant_;
    j["tinted"] = tint_.has_value();
    if (shadowInside_) j["shadowInside"] = true;
    if (outline_) j["outlined"] = true;
}

}  // namespace sivo::ui
