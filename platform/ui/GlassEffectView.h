#pragma once

#include <optional>

#include "platform/base/Color.h"
#include "platform/ui/View.h"

namespace sivo::ui {

// The platform's glass material: a frosted, tinted shape with a soft shadow. Styles
// 0 (regular) and 1 (clear); private numbered variants are accepted (and drawn as the
// regular style) unless the view is made to refuse them, as older platforms do.
class GlassEffectView : public View {
public:
    const char* kind() const override { return "glass"; }
    Size measure(const Proposal& p, LayoutPass&) override;
    void draw(Canvas& canvas) const override;

    void setTintColor(std::optional<Color> tint) { tint_ = std::move(tint); }
    const std::optional<Color>& tintColor() const { return tint_; }
    void setStyle(int style) { style_ = style; }
    int style() const { return style_; }
    void setCornerRadius(double r) { cornerRadius_ = r; }
    double cornerRadius() const { return cornerRadius_; }
    // The private variant setting ("set_variant:" / "_variant").
    bool respondsToSetVariant() const { return answersVariant_; }
    void setVariant(int v) { variant_ = v; }
    std::optional<int> variant() const { return variant_; }
    void setRespondsToSetVariant(bool answers) { answersVariant_ = answers; }
    // The shadow only where the glass itself lies, as on a glass cut to its own
    // shape (a card that casts its own shadow): only the shadow is clipped.
    void setShadowInside(bool inside) { shadowInside_ = inside; }
    bool shadowInside() const { return shadowInside_; }
    // A line along the rim over the light edge (a card's border), stroked with it in
    // one pass: the two colours over each other.
    void setOutline(std::optional<Color> outline) { outline_ = std::move(outline); }
    const std::optional<Color>& outline() const { return outline_; }
    // An optional content view laid out in the glass's bounds.
    void setContentView(ViewPtr content);
    void place(const Rect& frame, LayoutPass& pass) override;

protected:
    void describe(nlohmann::json& j) const override;

private:
    std::optional<Color> tint_;
    int style_ = 0;
    double cornerRadius_ = 0;
    std::optional<int> variant_;
    bool answersVariant_ = true;
    bool shadowInside_ = false;
    std::optional<Color> outline_;
};

}  // namespace sivo::ui
