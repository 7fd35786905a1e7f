#pragma once

#include <memory>
#include <optional>

#include "platform/base/Color.h"
#include "platform/base/Geometry.h"
#include "platform/graphics/Animation.h"
#include "platform/ui/ViewKit.h"

// The glass chrome every floating surface shares: the program's look for a glass
// view, the capsule and card glass backgrounds, the bloom that grows a capsule out of
// a small glass ball, and the shared spring animation.
namespace sivo {

// Gives a glass view the program's look: tint, then style by variant (1 regular,
// 2 clear); any other number goes to the private variant setting when the view
// answers it, and leaves the style alone when it does not.
void applyGlass(int variant, const std::optional<Color>& tint, ui::GlassEffectView& view);

// A glass view that keeps itself a capsule: after each layout its corner radius is
// half its height.
class CapsuleGlassEffectView final : public ui::GlassEffectView {
public:
    const char* kind() const override { return "capsuleGlass"; }
    void place(const Rect& frame, ui::LayoutPass& pass) override;
};

// Capsule glass background.
struct GlassCapsuleBackdrop {
    int variant = 6;
    std::optional<Color> tint;
    std::shared_ptr<ui::GlassEffectView> makeView() const;
    void update(ui::GlassEffectView& view) const;
};

// Rounded-card glass background.
struct GlassCardBackdrop {
    int variant = 6;
    std::optional<Color> tint;
    double cornerRadius = 0;
    std::shared_ptr<ui::GlassEffectView> makeView() const;
    void update(ui::GlassEffectView& view) const;
};

enum class BloomAnchor { leading, center };

// Shows content inside a glass capsule that grows out of a ball at the anchor when
// `shown` turns true and shrinks back into it while `retracting`. The result is
// wider than the content by `overshootSlack` on the side toward which it grows, so
// the spring's overshoot is not cut off.
struct CapsuleBloomModifier {
    bool shown = false;
    bool retracting = false;
    BloomAnchor anchor = BloomAnchor::center;
    double ballDiameter = 26;
    int glassVariant = 6;
    std::optional<Color> glassTint;
    std::optional<double> cornerRadius;  // absent: a capsule
    bool morphsHeight = false;
    double overshootSlack = 16;

    ui::ViewPtr apply(ui::ViewPtr content) const;

    // The content's fade (A) and the shape's motion (B) for the current change.
    Animation contentAnimation() const;
    Animation shapeAnimation() const;
    EdgeInsets slackPadding() const;
};

// The shared spring: response 0.35 s, damping fraction 0.75, blend duration 0.
const Animation& hudBounce();

}  // namespace sivo
