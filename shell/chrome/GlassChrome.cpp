#include "shell/chrome/GlassChrome.h"

#include <algorithm>

namespace sivo {

void applyGlass(int variant, const std::optional<Color>& tint, ui::GlassEffectView& view) {
    view.setTintColor(tint);
    if (variant == 1) {
        view.setStyle(0);
    } else if (variant == 2) {
        view.setStyle(1);
    } else if (view.respondsToSetVariant()) {
        view.setVariant(variant);
    }
}

void CapsuleGlassEffectView::place(const Rect& frame, ui::LayoutPass& pass) {
    ui::GlassEffectView::place(frame, pass);
    setCornerRadius(frame.height() / 2);
}

std::shared_ptr<ui::GlassEffectView> GlassCapsuleBackdrop::makeView() const {
    auto view = std::make_shared<CapsuleGlassEffectView>();
    update(*view);
    return view;
}

void GlassCapsuleBackdrop::update(ui::GlassEffectView& view) const { applyGlass(variant, tint, view); }

std::shared_ptr<ui::GlassEffectView> GlassCardBackdrop::makeView() const {
    auto view = std::make_shared<ui::GlassEffectView>();
    update(*view);
    return view;
}

void GlassCardBackdrop::update(ui::GlassEffectView& view) const {
    view.setCornerRadius(cornerRadius);
    applyGlass(variant, tint, view);
}

const Animation& hudBounce() {
    static const Animation animation = Animation::springResponse(0.35, 0.75, 0);
    return animation;
}

Animation CapsuleBloomModifier::contentAnimation() const {
    if (shown) return Animation::easeOut(0.12).delayed(0.05);
    if (retracting) return Animation::easeOut(0.1);
    return Animation::none();
}

Animation CapsuleBloomModifier::shapeAnimation() const {
    if (shown) return hudBounce();
    if (retracting) return Animation::easeIn(0.2);
    return Animation::none();
}

EdgeInsets CapsuleBloomModifier::slackPadding() const {
    if (anchor == BloomAnchor::center) return {0, overshootSlack / 2, 0, overshootSlack / 2};
    return {0, 0, 0, overshootSlack};
}

ui::ViewPtr CapsuleBloomModifier::apply(ui::ViewPtr content) const {
    // The content's own size (its measured width is what the open capsule takes).
    ui::LayoutPass measuring;
    const Size full = content->measure({}, measuring);
    const double key = shown ? 1 : 0;
    const double width = shown ? std::max(full.width, ballDiameter) : ballDiameter;
    const double height = shown ? full.height : (morphsHeight ? ballDiameter : full.height);
    const ui::Alignment alignment = anchor == BloomAnchor::leading ? ui::Alignment::leading() : ui::Alignment::center();
    const UnitPoint scaleAnchor = anchor == BloomAnchor::leading ? UnitPoint::leading() : UnitPoint::center();
    const Animation a = contentAnimation();
    const Animation b = shapeAnimation();

    auto faded = ui::opacity(std::move(content), {shown ? 1.0 : 0.0, a, key});
    auto scaled = ui::scaleEffect(std::move(faded), {shown ? 1.0 : 0.45, b, key}, scaleAnchor);
    const ui::AnimatedSize shapeSize{ui::Animated{width, b, key}, ui::Animated{height, b, key}};
    const ui::ShapeSpec shape = cornerRadius ? ui::ShapeSpec::rounded(*cornerRadius) : ui::ShapeSpec::capsule();
    auto masked = ui::mask(std::move(scaled), shape, shapeSize, alignment);
    ui::ViewPtr glass = cornerRadius ? GlassCardBackdrop{glassVariant, glassTint, *cornerRadius}.makeView()
                                     : GlassCapsuleBackdrop{glassVariant, glassTint}.makeView();
    auto backed = ui::background(std::move(masked), std::move(glass), shapeSize, alignment);
    return ui::padding(std::move(backed), slackPadding());
}

}  // namespace sivo
