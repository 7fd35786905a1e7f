#include "platform/ui/RetainedLayerView.h"

#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/graphics/CairoCanvas.h"
#include "platform/graphics/DamageCanvas.h"
#include "platform/graphics/DrawingKey.h"

namespace sivo::ui {

namespace {

// Views are made anew at each layout: the last frame's print is kept by place.
std::unordered_map<std::string, std::uint64_t>& lastPrints() {
    static auto* prints = new std::unordered_map<std::string, std::uint64_t>();  // for the process
    return *prints;
}

}  // namespace

std::optional<RetainedLayerView::Kept> RetainedLayerView::kept(Appearance appearance) const {
    // What the content draws, as seen from its own corner.
    DamageCanvas marks(1, appearance);
    marks.translate(-frame_.minX(), -frame_.minY());
    drawChildren(marks);
    const auto whole = marks.whole();
    if (!whole || whole->area.width() > 1e5 || whole->area.height() > 1e5) return std::nullopt;
    Rect bounds = whole->area;
    // Whole points from the content's corner: what it keeps of its own (a key's cap,
    // a knob) lands on the same pixel phase as when drawn in place, and is found.
    const double x0 = std::floor(bounds.minX()), y0 = std::floor(bounds.minY());
    bounds = Rect(x0, y0, std::ceil(bounds.maxX()) - x0, std::ceil(bounds.maxY()) - y0);
    return Kept{whole->print, DrawingKey("retainedLayer").bits(whole->print).str(),
                bounds.offsetBy(frame_.minX(), frame_.minY())};
}

void RetainedLayerView::draw(Canvas& canvas) const {
    if (!kept_ || !canvas.cachesDrawings() || dynamic_cast<DamageCanvas*>(&canvas)) {
        drawChildren(canvas);
        return;
    }
    const auto image = kept(canvas.appearance());
    std::uint64_t& last = lastPrints()[path_];
    const bool steady = image && image->print == last;
    last = image ? image->print : 0;
    if (!image) {
        drawChildren(canvas);
        return;
    }
    // Content seen for the first time is drawn as it is, unless a drawing of it is
    // kept already (drawn ahead, or shown before) or the whole surface is drawn (the
    // window drawn afresh once it stood still): its image then costs about what
    // drawing it does, and the next frame that draws a part of it (a page turn's
    // first) lays that part down instead of drawing all of it into a new image.
    if (!steady && !canvas.holdsCached(image->key, image->bounds)) {
        const auto* cairo = dynamic_cast<const CairoCanvas*>(&canvas);
        if (!cairo || !cairo->clipsNothing()) {
            drawChildren(canvas);
            return;
        }
    }
    canvas.drawCached(image->key, image->bounds, [this](Canvas& c) { drawChildren(c); });
}

bool RetainedLayerView::settle(Canvas& canvas) const {
    // Parts of the content settle on how they draw once drawn (one kept as an image
    // the second time it is drawn in one place): on screen it is drawn until its
    // print repeats before it is kept. Drawn here with nothing to show.
    const auto before = kept(canvas.appearance());
    if (!before) return true;
    canvas.save();
    canvas.clip(Path::rect(Rect(before->bounds.minX(), before->bounds.minY(), 0, 0)));
    drawChildren(canvas);
    canvas.restore();
    const auto after = kept(canvas.appearance());
    return !after || after->print == before->print;
}

void RetainedLayerView::prepare(Canvas& canvas) const {
    if (!canvas.cachesDrawings()) return;
    if (const auto image = kept(canvas.appearance()))
        canvas.drawCached(image->key, image->bounds, [this](Canvas& c) { drawChildren(c); });
}

bool RetainedLayerView::prepare(CairoCanvas& canvas, int rows) const {
    const auto image = kept(canvas.appearance());
    return !image || canvas.prepareCached(image->key, image->bounds, [this](Canvas& c) { drawChildren(c); }, rows);
}

ViewPtr retainedLayer(ViewPtr child, bool kept) { return std::make_shared<RetainedLayerView>(std::move(child), kept); }

}  // namespace sivo::ui
