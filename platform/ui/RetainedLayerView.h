#pragma once

#include "platform/ui/ModifierViews.h"

namespace sivo::ui {

// Keeps its content's drawing as an image while the content stays the same and
// lays that image down again wherever the content now stands (a screen sliding in
// or fading): moving or fading it redraws none of it. Content that changed since
// the last frame is drawn as it is (kept at once only when the whole surface is
// drawn, as a window still for a moment is); so is content that blurs what lies under it
// (its image would not show the new backdrop). The window's damage still sees
// every drawing of the content. Not `kept`, it only draws its content (a layer kept
// only while it moves, in the same place in the tree throughout).
class RetainedLayerView final : public ModifierView {
public:
    RetainedLayerView(ViewPtr child, bool kept) : ModifierView(std::move(child)), kept_(kept) {}
    const char* kind() const override { return "retainedLayer"; }
    void draw(Canvas& canvas) const override;

private:
    bool kept_;
};

ViewPtr retainedLayer(ViewPtr child, bool kept = true);

}  // namespace sivo::ui
