#include "platform/graphics/DamageCanvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "platform/graphics/Image.h"
#include "platform/graphics/RichTextLayout.h"
#include "platform/graphics/TextLayout.h"

namespace sivo {

namespace {

// A hash of plain values, mixed a 64-bit word at a time (every frame prints the
// whole tree: byte by byte was most of the marks' cost).
struct Print {
    std::uint64_t h = 1469598103934665603ull;
    Print& word(std::uint64_t v) {
        h = (h ^ v) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 32;
        return *this;
    }
    Print& add(double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return word(bits);
    }
    Print& add(std::uint64_t v) { return word(v); }
    Print& add(const std::string& s) {
        word(s.size());
        std::size_t i = 0;
        for (; i + 8 <= s.size(); i += 8) {
            std::uint64_t v;
            std::memcpy(&v, s.data() + i, 8);
            word(v);
        }
        std::uint64_t tail = 0;
        std::memcpy(&tail, s.data() + i, s.size() - i);
        return word(tail);
    }
    Print& add(const Rgba& c) { return add(c.r).add(c.g).add(c.b).add(c.a); }
    Print& add(const Transform& t) { return add(t.a).add(t.b).add(t.c).add(t.d).add(t.tx).add(t.ty); }
    Print& add(Point p) { return add(p.x).add(p.y); }
    Print& add(const Rect& r) { return add(r.origin).add(r.size.width).add(r.size.height); }
    Print& add(const Path& path) {
        add(std::uint64_t(path.elements().size()));
        for (const auto& e : path.elements()) add(std::uint64_t(e.op)).add(e.p).add(e.c1).add(e.c2);
        return *this;
    }
    Print& add(const Font& f) {
        for (const auto& family : f.families) add(family);
        return add(f.size).add(std::uint64_t(f.weight)).add(std::uint64_t(f.monospacedDigits));
    }
};

// How far a blur of `radius` device pixels spreads (three box passes, at most four
// pixels more when done at a lower resolution).
double blurReach(double radius) { return radius > 0 ? std::ceil(radius * 1.5) + 4 : 0; }

Rect grown(const Rect& r, double by) { return by > 0 ? r.insetBy(-by, -by) : r; }

Rect intersection(const Rect& a, const Rect& b) {
    const double x0 = std::max(a.minX(), b.minX()), y0 = std::max(a.minY(), b.minY());
    const double x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
    if (x1 <= x0 || y1 <= y0) return Rect::null();
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

}  // namespace

DamageCanvas::DamageCanvas(double pixelScale, Appearance appearance)
    : scale_(pixelScale), appearance_(appearance) {}

void DamageCanvas::save() { saved_.push_back(state_); }

void DamageCanvas::restore() {
    if (saved_.empty()) return;
    state_ = saved_.back();
    saved_.pop_back();
}

void DamageCanvas::concat(const Transform& t) { state_.transform = state_.transform.concat(t); }

Rect DamageCanvas::device(const Rect& r) const {
    const Rect a = state_.transform.apply(r);
    return Rect(a.minX() * scale_, a.minY() * scale_, a.width() * scale_, a.height() * scale_);
}

void DamageCanvas::clip(const Path& path) {
    // A clip changes no pixels by itself; it bounds what follows (its shape counts in
    // their prints, its extent bounds their areas).
    Print p{state_.clipPrint};
    p.add(path).add(state_.transform);
    state_.clipPrint = p.h;
    const Rect r = grown(device(path.bounds()), 1);
    state_.clip = state_.clip.isNull() ? r : intersection(state_.clip, r);
    if (state_.clip.isNull()) state_.clip = Rect(0, 0, 0, 0);
}

std::uint64_t DamageCanvas::start(int op) const {
    Print p;
    p.add(std::uint64_t(op)).add(state_.transform).add(state_.clipPrint);
    for (const auto& l : layers_) p.add(l.print);
    return p.h;
}

void DamageCanvas::mark(std::uint64_t print, Rect area, bool readsBackdrop) {
    if (area.isNull()) return;
    // The layers' blur spreads the drawing; antialiasing touches a pixel more.
    double reach = 1;
    for (const auto& l : layers_) reach += l.reach;
    area = grown(area, reach);
    if (!state_.clip.isNull()) area = intersection(area, state_.clip);
    if (area.isNull()) return;
    marks_.push_back({print, area, readsBackdrop});
}

void DamageCanvas::beginLayer(const LayerStyle& style) {
    Print p;
    p.add(style.opacity).add(std::uint64_t(style.blend)).add(style.blurRadius).add(style.resolution);
    p.add(std::uint64_t(style.nearest));
    if (style.mask) {
        p.add(std::uint64_t(style.mask->kind)).add(state_.transform).add(style.mask->start).add(style.mask->end);
        for (const auto& stop : style.mask->stops) p.add(stop.location).add(stop.color.resolve(appearance_));
    }
    double blur = std::max(style.blurRadius, 0.0) * scale_;
    blur *= std::sqrt(std::abs(state_.transform.a * state_.transform.d - state_.transform.b * state_.transform.c));
    layers_.push_back({p.h, blurReach(blur)});
}

void DamageCanvas::endLayer() {
    if (!layers_.empty()) layers_.pop_back();
}

void DamageCanvas::fill(const Path& path, const Color& color, FillRule rule) {
    Print p{start(1)};
    p.add(path).add(color.resolve(appearance_)).add(std::uint64_t(rule));
    mark(p.h, device(path.bounds()));
}

namespace {
void addGradient(Print& p, const Gradient& g, Appearance appearance) {
    p.add(std::uint64_t(g.kind)).add(g.start).add(g.end).add(g.center).add(g.startRadius).add(g.endRadius);
    p.add(g.angle).add(g.opacity);
    for (const auto& stop : g.stops) p.add(stop.location).add(stop.color.resolve(appearance));
}
}  // namespace

void DamageCanvas::fill(const Path& path, const Gradient& gradient, FillRule rule) {
    Print p{start(2)};
    p.add(path).add(std::uint64_t(rule));
    addGradient(p, gradient, appearance_);
    mark(p.h, device(path.bounds()));
}

void DamageCanvas::stroke(const Path& path, const Color& color, double lineWidth) {
    Print p{start(3)};
    p.add(path).add(color.resolve(appearance_)).add(lineWidth);
    // Miter joins may reach further than half the line.
    mark(p.h, device(grown(path.bounds(), lineWidth * 2)));
}

void DamageCanvas::stroke(const Path& path, const Gradient& gradient, double lineWidth) {
    Print p{start(4)};
    p.add(path).add(lineWidth);
    addGradient(p, gradient, appearance_);
    mark(p.h, device(grown(path.bounds(), lineWidth * 2)));
}

void DamageCanvas::drawText(const TextLayout& layout, Point topLeft, const Color& color) {
    Print p{start(5)};
    p.add(layout.text()).add(layout.font()).add(topLeft).add(color.resolve(appearance_));
    const TextOptions& o = layout.options();
    p.add(std::uint64_t(o.multiline)).add(o.wrapWidth.value_or(-1)).add(std::uint64_t(o.maxLines));
    p.add(o.lineSpacing).add(std::uint64_t(o.centered)).add(layout.size().width).add(layout.size().height);
    // Glyphs may reach past the layout's box (italics, tall marks).
    const double slack = layout.font().size / 2;
    mark(p.h, device(grown(Rect(topLeft, layout.size()), slack)));
}

void DamageCanvas::drawRichText(const RichTextLayout& layout, Point topLeft) {
    // Everything that sets its glyphs: the runs with their styles (links only through
    // how they look), the paragraphs' shapes and the width it wraps at.
    Print p{start(6)};
    p.add(topLeft).add(layout.width().value_or(-1)).add(layout.size().width).add(layout.size().height);
    double largest = 0;
    auto addStyle = [&](const RichTextStyle& s) {
        p.add(s.font).add(std::uint64_t(s.slant)).add(s.color.resolve(appearance_));
        p.add(std::uint64_t(s.underline)).add(std::uint64_t(s.strikethrough));
        largest = std::max(largest, s.font.size);
    };
    for (const RichParagraph& para : layout.text().paragraphs) {
        p.add(std::uint64_t(para.runs.size())).add(para.indent).add(para.marker).add(para.spacingBefore);
        p.add(para.lineSpacing).add(std::uint64_t(std::int64_t(para.columnGroup))).add(para.columnGap);
        addStyle(para.style);
        for (const RichTextRun& run : para.runs) {
            p.add(run.text);
            addStyle(run.style);
        }
    }
    // Glyphs may reach past the layout's box (italics, tall marks).
    mark(p.h, device(grown(Rect(topLeft, layout.size()), largest / 2)));
}

void DamageCanvas::drawShadow(const Path& path, const Color& color, double radius, Vector offset) {
    Print p{start(7)};
    p.add(path).add(color.resolve(appearance_)).add(radius).add(offset.dx).add(offset.dy);
    mark(p.h, device(grown(path.bounds().offsetBy(offset.dx, offset.dy), std::abs(offset.dx) + std::abs(offset.dy) +
                                                                             radius * 1.5 + 4)));
}

void DamageCanvas::blurBackdrop(const Path& path, double radius) {
    Print p{start(8)};
    p.add(path).add(radius);
    mark(p.h, device(grown(path.bounds(), radius * 1.5 + 2)), true);
}

void DamageCanvas::drawImage(const Image& image, const Rect& rect) {
    Print p{start(9)};
    p.add(std::uint64_t(reinterpret_cast<std::uintptr_t>(image.identity()))).add(rect);
    mark(p.h, device(rect));
}

void DamageCanvas::drawTiledImage(const Image& image, const Rect& rect, double opacity, BlendMode blend) {
    Print p{start(10)};
    p.add(std::uint64_t(reinterpret_cast<std::uintptr_t>(image.identity()))).add(rect).add(opacity);
    p.add(std::uint64_t(blend));
    mark(p.h, device(rect));
}

void DamageCanvas::drawCached(const std::string& key, const Rect& bounds, const std::function<void(Canvas&)>&) {
    Print p{start(11)};
    p.add(key).add(bounds);
    mark(p.h, device(bounds));
}

std::optional<DamageCanvas::Whole> DamageCanvas::whole(bool backdrops) const {
    Print p;
    Rect area = Rect::null();
    bool reads = false;
    for (const Mark& m : marks_) {
        if (m.readsBackdrop && !backdrops) return std::nullopt;
        reads = reads || m.readsBackdrop;
        p.add(m.print).add(m.area);
        area = area.unite(m.area);
    }
    if (area.isNull()) return std::nullopt;
    return Whole{p.h, area, reads};
}

std::vector<Rect> DamageCanvas::changed(const DamageCanvas& before, const DamageCanvas& after) {
    // Marks present in one frame and not (as often) in the other.
    struct Hash {
        std::size_t operator()(const Mark& m) const {
            Print p{m.print};
            return p.add(m.area).h;
        }
    };
    std::unordered_map<Mark, int, Hash> count;
    count.reserve(before.marks_.size());
    for (const Mark& m : before.marks_) ++count[m];
    for (const Mark& m : after.marks_) --count[m];
    std::vector<Rect> areas;
    for (const auto& [m, n] : count)
        if (n != 0) areas.push_back(m.area);
    // A backdrop blur shows what changed under it.
    if (!areas.empty())
        for (const Mark& m : after.marks_) {
            if (!m.readsBackdrop) continue;
            for (std::size_t i = 0, n = areas.size(); i < n; ++i)
                if (areas[i].intersects(m.area)) {
                    areas.push_back(m.area);
                    break;
                }
        }
    return areas;
}

}  // namespace sivo
