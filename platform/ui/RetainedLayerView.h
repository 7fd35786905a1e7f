#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/ui/ModifierViews.h"

namespace sivo {
class CairoCanvas;
}

namespace sivo::ui {

// Keeps its content's drawing as an image while the content stays the same and
// lays that image down again wherever the content now stands (a screen sliding in
// or fading): moving or fading it redraws none of it. Content that changed since
// the last frame is drawn as it is, unless its drawing is kept already or the
// whole surface is drawn (a window still for a moment). Content that blurs what
// lies under it (glass) keeps the drawing between its blurs as images and blurs
// anew each frame, in the same order: an image would not show the new backdrop.
// The window's damage still sees every drawing of the content. Not `kept`, it only
// draws its content (a layer kept only while it moves, in the same place in the
// tree throughout).
class RetainedLayerView final : public ModifierView {
public:
    RetainedLayerView(ViewPtr child, bool kept) : ModifierView(std::move(child)), kept_(kept) {}
    const char* kind() const override { return "retainedLayer"; }
    void draw(Canvas& canvas) const override;
    // Drawing ahead of a first showing, with the content laid out where it will
    // stand: settle() draws it once, showing nothing, and answers whether it drew
    // as before (parts of a content settle on their look as they are drawn);
    // prepare() then draws it into `canvas`'s kept drawings as a kept layer would,
    // and a layer that first shows with the same drawing lays it down at once.
    bool settle(Canvas& canvas) const;
    void prepare(Canvas& canvas) const;
    // prepare() a band of `rows` device rows a call, for a large content drawn ahead
    // in short steps; true once its drawing is kept (or cannot be).
    bool prepare(CairoCanvas& canvas, int rows) const;

private:
    struct Kept {
        std::uint64_t print;
        std::string key;
        Rect bounds;
        bool readsBackdrop;
    };
    // What `draw` draws, as seen from `corner`: its print, key and bounds in whole
    // points from the corner; none when empty or huge, or when it blurs its backdrop
    // unless `backdrops` (then it says so).
    static std::optional<Kept> keptDrawing(const char* name, Point corner, Appearance appearance, bool backdrops,
                                           const std::function<void(Canvas&)>& draw);
    // The content's print, kept drawing's key and bounds; none when it cannot be kept.
    std::optional<Kept> kept(Appearance appearance) const;
    // Draws content that blurs its backdrop as kept parts and fresh blurs; false
    // (nothing drawn) where a blur lies inside a layer of the content's own.
    bool drawAroundBackdrops(Canvas& canvas) const;
    bool kept_;
};

ViewPtr retainedLayer(ViewPtr child, bool kept = true);

}  // namespace sivo::ui
