#include "platform/ui/RetainedLayerView.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "platform/graphics/CairoCanvas.h"
#include "platform/graphics/DamageCanvas.h"

namespace sivo::ui {

void RetainedLayerView::draw(Canvas& canvas) const {
    if (!kept_ || !canvas.cachesDrawings() || dynamic_cast<DamageCanvas*>(&canvas)) {
        drawChildren(canvas);
        return;
    }
    // What the content draws, as seen from its own corner.
    DamageCanvas marks(1, canvas.appearance());
    marks.translate(-frame_.minX(), -frame_.minY());
    drawChildren(marks);
    std::uint64_t print = 1469598103934665603ull;
    auto mix = [&print](double v) {
        std::uint64_t bits;
        static_assert(sizeof bits == sizeof v);
        std::memcpy(&bits, &v, sizeof v);
        print = (print ^ bits) * 1099511628211ull;
    };
    Rect bounds = Rect::null();
    bool keepable = !marks.marks().empty();
    for (const auto& m : marks.marks()) {
        if (m.readsBackdrop || m.area.width() > 1e5 || m.area.height() > 1e5) keepable = false;
        print = (print ^ m.print) * 1099511628211ull;
        mix(m.area.minX()), mix(m.area.minY()), mix(m.area.width()), mix(m.area.height());
        bounds = bounds.unite(m.area);
    }
    // Views are made anew at each layout: the last frame's print is kept by place.
    static std::unordered_map<std::string, std::uint64_t> lastPrints;
    std::uint64_t& last = lastPrints[path_];
    const bool steady = print == last;
    last = print;
    if (!keepable) {
        drawChildren(canvas);
        return;
    }
    // Whole points from the content's corner: what it keeps of its own (a key's cap,
    // a knob) lands on the same pixel phase as when drawn in place, and is found.
    const double x0 = std::floor(bounds.minX()), y0 = std::floor(bounds.minY());
    bounds = Rect(x0, y0, std::ceil(bounds.maxX()) - x0, std::ceil(bounds.maxY()) - y0);
    // Content seen for the first time is drawn as it is, unless the whole surface is
    // drawn (the window drawn afresh once it stood still): its image then costs about
    // what drawing it does, and the next frame that draws a part of it (a page turn's
    // first) lays that part down instead of drawing all of it into a new image.
    if (!steady) {
        const auto* cairo = dynamic_cast<const CairoCanvas*>(&canvas);
        if (!cairo || !cairo->clipsNothing()) {
            drawChildren(canvas);
            return;
        }
    }
    char key[48];
    std::snprintf(key, sizeof key, "retainedLayer|%016llx", static_cast<unsigned long long>(print));
    canvas.drawCached(key, bounds.offsetBy(frame_.minX(), frame_.minY()), [this](Canvas& c) { drawChildren(c); });
}

ViewPtr retainedLayer(ViewPtr child, bool kept) { return std::make_shared<RetainedLayerView>(std::move(child), kept); }

}  // namespace sivo::ui
