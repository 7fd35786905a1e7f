#include "shell/candidate/GlassContainerView.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/graphics/PathOperations.h"

namespace sivo {

std::vector<Path> GlassContainerView::shapes(std::vector<Path>* necks) const {
    std::vector<Path> out;
    for (const auto& g : glasses) {
        const Rect f = g->frame();
        out.push_back(f.width() > 0 && f.height() > 0 ? Path::roundedRect(f, g->cornerRadius()) : Path());
    }
    if (!necks || glasses.empty()) return out;
    const Rect c = glasses[0]->frame();
    if (c.width() <= 0 || c.height() <= 0) return out;
    const double rc = std::max(0.0, std::min({glasses[0]->cornerRadius(), c.width() / 2, c.height() / 2}));
    for (std::size_t i = 1; i < glasses.size(); ++i) {
        const Rect b = glasses[i]->frame();
        if (b.width() <= 0 || b.height() <= 0) continue;
        const double rb = std::min(b.width(), b.height()) / 2;
        const bool left = b.midX() < c.midX();
        const Point budEnd{left ? b.maxX() - rb : b.minX() + rb, b.midY()};
        const double cy = rc > 0 ? std::clamp(budEnd.y, c.minY() + rc, c.maxY() - rc) : c.midY();
        const Point capEnd{left ? c.minX() + rc : c.maxX() - rc, cy};
        if (auto neck = bridge(capEnd, rc, budEnd, rb, spacing_)) necks->push_back(*neck);
    }
    return out;
}

void GlassContainerView::drawMaterial(Canvas& canvas, const Path& all, const std::vector<Path>& pieces, bool clear,
                                      const std::optional<Color>& tint) {
    canvas.drawShadow(all, Color::dynamic({0, 0, 0, 0.16}, {0, 0, 0, 0.38}), 10, {0, 3});
    std::vector<Color> tints{clear ? Color::dynamic({1, 1, 1, 0.12}, {0, 0, 0, 0.12})
                                   : Color::dynamic({0.98, 0.98, 0.99, 0.5}, {0.17, 0.17, 0.19, 0.5})};
    if (tint) tints.push_back(*tint);
    canvas.tintedBackdrop(all, clear ? 6 : 16, tints);
    // The hairline runs only along the outline of the merged shape: each piece's
    // edge outside every other piece.
    const Rect bounds = all.bounds().insetBy(-4, -4);
    const Color edge = Color::dynamic({1, 1, 1, 0.6}, {1, 1, 1, 0.16});
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i].isEmpty()) continue;
        canvas.save();
        for (std::size_t j = 0; j < pieces.size(); ++j) {
            if (j == i || pieces[j].isEmpty()) continue;
            Path outside = oriented(Path::rect(bounds), true);
            outside.append(oriented(pieces[j], false));
            canvas.clip(outside);
        }
        canvas.stroke(pieces[i], edge, 1);
        canvas.restore();
    }
}

bool GlassContainerView::seenBefore(const std::string& key) {
    // The last shapes drawn, by a hash of their keys (a collision only keeps a
    // drawing sooner).
    static std::mutex mutex;
    static std::array<std::size_t, 64> recent{};
    static std::size_t next = 0;
    const std::size_t hash = std::hash<std::string>{}(key);
    std::lock_guard lock(mutex);
    if (std::find(recent.begin(), recent.end(), hash) != recent.end()) return true;
    recent[next] = hash;
    next = (next + 1) % recent.size();
    return false;
}

void GlassContainerView::draw(Canvas& canvas) const {
    if (glasses.empty()) return;
    std::vector<Path> necks;
    std::vector<Path> pieces = shapes(&necks);
    pieces.insert(pieces.end(), necks.begin(), necks.end());
    Path all;
    for (const auto& p : pieces)
        if (!p.isEmpty()) all.append(oriented(p, true));
    if (all.isEmpty()) return;
    const auto& lead = *glasses[0];
    const bool clear = lead.style() == 1;
    // The material (shadow, frosted backdrop, fill, hairline) changes only with the
    // shapes, while a key mostly changes the text on it: a pixel canvas keeps it as
    // one image of the whole stage, so its blurs and clips are not redone per key.
    // The kept image frosts a clear backdrop, so it is laid down only where nothing
    // is drawn yet under all the material reads or covers (the panel's own stage);
    // over other drawing (a preview over a desktop) it is drawn afresh. The stage's
    // size is named too, as the backdrop's blur stops at its edges. A shape is kept
    // from its second showing on: typing new words brings a new width with most
    // keys, and keeping those would cost an image and a copy each.
    const Rect area = frame();
    if (canvas.cachesDrawings() && area.width() > 0 && area.height() > 0) {
        std::string key = "glassContainer";
        char part[192];
        auto add = [&](const char* format, auto... values) {
            std::snprintf(part, sizeof part, format, values...);
            key += part;
        };
        add("|%a %a %a %a|%a|%d", area.minX(), area.minY(), area.width(), area.height(), spacing_, lead.style());
        if (lead.tintColor()) {
            const Rgba t = lead.tintColor()->resolve(canvas.appearance());
            add("|tint %a %a %a %a", t.r, t.g, t.b, t.a);
        }
        for (const auto& g : glasses) {
            const Rect f = g->frame();
            add("|%a %a %a %a %a", f.minX(), f.minY(), f.width(), f.height(), g->cornerRadius());
        }
        // The shadow's spread and the backdrop blur's reach around the shapes.
        constexpr double reach = 32;
        if (seenBefore(key))
            canvas.drawCachedOverClear(key, area, all.bounds().insetBy(-reach, -reach),
                                       [&](Canvas& c) { drawMaterial(c, all, pieces, clear, lead.tintColor()); });
        else
            drawMaterial(canvas, all, pieces, clear, lead.tintColor());
    } else {
        drawMaterial(canvas, all, pieces, clear, lead.tintColor());
    }
    // What each glass holds, inside its own outline.
    for (std::size_t i = 0; i < glasses.size(); ++i) {
        const auto& g = glasses[i];
        if (g->children().empty() || g->frame().width() <= 0 || g->frame().height() <= 0) continue;
        canvas.save();
        canvas.clip(Path::roundedRect(g->frame(), g->cornerRadius()));
        for (const auto& c : g->children()) c->draw(canvas);
        canvas.restore();
    }
}

void GlassContainerView::describe(nlohmann::json& j) const {
    j["spacing"] = spacing_;
    std::vector<Path> necks;
    shapes(&necks);
    j["merged"] = necks.size();
}

}  // namespace sivo
