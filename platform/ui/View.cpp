#include "platform/ui/View.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/graphics/DamageCanvas.h"
#include "platform/ui/HostingView.h"

namespace sivo::ui {

namespace detail {

double round3(double v) { return std::round(v * 1000) / 1000; }

nlohmann::json rectJson(const Rect& r) {
    return {
        {"x", round3(r.minX())}, {"y", round3(r.minY())}, {"width", round3(r.width())}, {"height", round3(r.height())}};
}

}  // namespace detail

double alignX(HAlign h, const Rect& outer, double width) {
    switch (h) {
        case HAlign::leading: return outer.minX();
        case HAlign::center: return outer.midX() - width / 2;
        case HAlign::trailing: return outer.maxX() - width;
    }
    return outer.minX();
}

double alignY(VAlign v, const Rect& outer, double height) {
    switch (v) {
        case VAlign::top: return outer.minY();
        case VAlign::center:
        case VAlign::firstTextBaseline: return outer.midY() - height / 2;
        case VAlign::bottom: return outer.maxY() - height;
    }
    return outer.minY();
}

Rect aligned(const Alignment& a, const Rect& outer, Size size) {
    return Rect(alignX(a.h, outer, size.width), alignY(a.v, outer, size.height), size.width, size.height);
}

double LayoutPass::resolve(const std::string& path, const char* property, const Animated& a) {
    if (!host) return a.value;
    return host->resolve(path + "." + property, a, now, animating);
}

void View::place(const Rect& frame, LayoutPass& pass) {
    frame_ = frame;
    for (auto& c : children_) c->place(Rect(frame.origin, c->measure({frame.width(), frame.height()}, pass)), pass);
}

void View::draw(Canvas& canvas) const { drawChildren(canvas); }

void View::drawChildren(Canvas& canvas) const {
    for (const auto& c : children_) c->draw(canvas);
}

void View::drawChildrenInLayer(Canvas& canvas, double opacity) const {
    drawChildrenInLayer(canvas, LayerStyle{opacity, BlendMode::normal, 0, 0});
}

void View::drawChildrenInLayer(Canvas& canvas, const LayerStyle& style) const {
    if (!canvas.cachesDrawings() || dynamic_cast<DamageCanvas*>(&canvas)) {
        canvas.beginLayer(style);
        drawChildren(canvas);
        canvas.endLayer();
        return;
    }
    // Where the children can touch (their drawings' extents, grown for antialiasing
    // and blurs), in the canvas's current coordinates.
    DamageCanvas marks(1, canvas.appearance());
    drawChildren(marks);
    Rect extent = Rect::null();
    for (const auto& m : marks.marks()) extent = extent.unite(m.area);
    if (extent.isNull()) return;
    canvas.save();
    canvas.clipAround(extent.insetBy(-2, -2));
    canvas.beginLayer(style);
    drawChildren(canvas);
    canvas.endLayer();
    canvas.restore();
}

std::optional<double> View::firstBaseline(Size, LayoutPass&) { return std::nullopt; }

const View* View::hitTest(Point p) const {
    for (auto it = children_.rbegin(); it != children_.rend(); ++it)
        if (const View* hit = (*it)->hitTest(p)) return hit;
    return nullptr;
}

void View::collectAt(Point p, std::vector<const View*>& chain) const {
    if (frame_.contains(p)) chain.push_back(this);
    collectChildrenAt(p, chain);
}

void View::collectChildrenAt(Point p, std::vector<const View*>& chain) const {
    for (const auto& c : children_) c->collectAt(p, chain);
}

void View::assignPaths(const std::string& path) {
    std::string walk;
    walk.reserve(path.size() + 96);
    walk = path;
    assignPathsAlong(walk);
}

// `walk` holds this view's path on entry and again on return: one string grows and
// shrinks down the tree (rebuilt every frame) instead of new ones for every child.
void View::assignPathsAlong(std::string& walk) {
    path_ = walk;
    const std::size_t length = walk.size();
    char digits[24];
    for (std::size_t i = 0; i < children_.size(); ++i) {
        const std::string& identity = children_[i]->identity_;
        walk += '/';
        if (identity.empty()) {
            walk.append(digits, std::to_chars(digits, digits + sizeof digits, i).ptr);
        } else {
            walk += '#';
            walk += identity;
        }
        children_[i]->assignPathsAlong(walk);
        walk.resize(length);
    }
}

nlohmann::json View::dump() const {
    nlohmann::json j = {{"kind", kind()}, {"frame", detail::rectJson(frame_)}};
    describe(j);
    if (!children_.empty()) {
        nlohmann::json kids = nlohmann::json::array();
        for (const auto& c : children_) kids.push_back(c->dump());
        j["children"] = std::move(kids);
    }
    return j;
}

void View::collectTexts(std::vector<std::string>& texts) const {
    for (const auto& c : children_) c->collectTexts(texts);
}

ViewPtr id(ViewPtr view, std::string identity) {
    view->setIdentity(std::move(identity));
    return view;
}

std::vector<const View*> View::findAll(const std::string& kind) const {
    std::vector<const View*> out;
    if (kind == this->kind()) out.push_back(this);
    for (const auto& c : children_) {
        auto more = c->findAll(kind);
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

}  // namespace sivo::ui
