#include "platform/ui/RetainedLayerView.h"

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/graphics/CairoCanvas.h"
#include "platform/graphics/DamageCanvas.h"
#include "platform/graphics/DeferredCanvas.h"
#include "platform/graphics/DrawingKey.h"

namespace sivo::ui {

namespace {

// Views are made anew at each layout: the last frame's print is kept by place.
std::unordered_map<std::string, std::uint64_t>& lastPrints() {
    static auto* prints = new std::unordered_map<std::string, std::uint64_t>();  // for the process
    return *prints;
}

}  // namespace

std::optional<RetainedLayerView::Kept> RetainedLayerView::keptDrawing(const char* name, Point corner,
                                                                      Appearance appearance, bool backdrops,
                                                                      const std::function<void(Canvas&)>& draw) {
    DamageCanvas marks(1, appearance);
    marks.translate(-corner.x, -corner.y);
    draw(marks);
    const auto whole = marks.whole(backdrops);
    if (!whole || whole->area.width() > 1e5 || whole->area.height() > 1e5) return std::nullopt;
    Rect bounds = whole->area;
    // Whole points from the corner: what the content keeps of its own (a key's cap,
    // a knob) lands on the same pixel phase as when drawn in place, and is found.
    const double x0 = std::floor(bounds.minX()), y0 = std::floor(bounds.minY());
    bounds = Rect(x0, y0, std::ceil(bounds.maxX()) - x0, std::ceil(bounds.maxY()) - y0);
    return Kept{whole->print, DrawingKey(name).bits(whole->print).str(), bounds.offsetBy(corner.x, corner.y),
                whole->readsBackdrop};
}

std::optional<RetainedLayerView::Kept> RetainedLayerView::kept(Appearance appearance) const {
    return keptDrawing("retainedLayer", Point{frame_.minX(), frame_.minY()}, appearance, true,
                       [this](Canvas& marks) { drawChildren(marks); });
}

bool RetainedLayerView::drawAroundBackdrops(Canvas& canvas) const {
    DeferredCanvas content(canvas.pixelScale(), canvas.appearance());
    drawChildren(content);
    // Each blur splits the drawing: what comes before it must lie under it first.
    std::vector<std::size_t> blurs;
    int depth = 0;
    for (std::size_t i = 0; i < content.size(); ++i) switch (content.kind(i)) {
            case DeferredCanvas::OpKind::beginLayer: ++depth; break;
            case DeferredCanvas::OpKind::endLayer: --depth; break;
            case DeferredCanvas::OpKind::backdrop:
                if (depth > 0) return false;
                blurs.push_back(i);
                break;
            default: break;
        }
    if (blurs.empty()) return false;
    struct Part {
        std::size_t from, to;  // its operations, the blur after it at `to`
        std::optional<Kept> image;
        bool held = false;
        bool has(std::size_t op) const { return op >= from && op < to; }
        double area() const { return image ? image->bounds.width() * image->bounds.height() : 0; }
    };
    std::vector<Part> parts;
    for (std::size_t n = 0, from = 0; n <= blurs.size(); ++n) {
        Part p{from, n < blurs.size() ? blurs[n] : content.size(), std::nullopt};
        p.image = keptDrawing("retainedPart", Point{frame_.minX(), frame_.minY()}, canvas.appearance(), false,
                              [&](Canvas& marks) { content.replay(marks, [&p](std::size_t i) { return p.has(i); }); });
        p.held = p.image && canvas.holdsCached(p.image->key, p.image->bounds);
        from = p.to + 1;
        parts.push_back(std::move(p));
    }
    // One part's image is made a frame, the smallest first: the others are drawn as
    // they are meanwhile, and a large one comes once the small ones save their share.
    const Part* making = nullptr;
    for (const Part& p : parts)
        if (p.image && !p.held && (!making || p.area() < making->area())) making = &p;
    for (const Part& p : parts) {
        const auto inPart = [&p](std::size_t i) { return p.has(i); };
        if (p.image && (p.held || &p == making))
            canvas.drawCached(p.image->key, p.image->bounds, [&](Canvas& c) { content.replay(c, inPart); });
        else
            content.replay(canvas, inPart);
        if (p.to < content.size()) content.replay(canvas, [at = p.to](std::size_t i) { return i == at; });
    }
    return true;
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
    if (image->readsBackdrop) {
        if (!steady || !drawAroundBackdrops(canvas)) drawChildren(canvas);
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
    if (!before || before->readsBackdrop) return true;
    canvas.save();
    canvas.clip(Path::rect(Rect(before->bounds.minX(), before->bounds.minY(), 0, 0)));
    drawChildren(canvas);
    canvas.restore();
    const auto after = kept(canvas.appearance());
    return !after || after->print == before->print;
}

void RetainedLayerView::prepare(Canvas& canvas) const {
    if (!canvas.cachesDrawings()) return;
    if (const auto image = kept(canvas.appearance()); image && !image->readsBackdrop)
        canvas.drawCached(image->key, image->bounds, [this](Canvas& c) { drawChildren(c); });
}

bool RetainedLayerView::prepare(CairoCanvas& canvas, int rows) const {
    const auto image = kept(canvas.appearance());
    return !image || image->readsBackdrop ||
           canvas.prepareCached(
               image->key, image->bounds, [this](Canvas& c) { drawChildren(c); }, rows);
}

ViewPtr retainedLayer(ViewPtr child, bool kept) { return std::make_shared<RetainedLayerView>(std::move(child), kept); }

}  // namespace sivo::ui
