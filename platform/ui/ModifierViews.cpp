#include "platform/ui/ModifierViews.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "platform/graphics/CairoCanvas.h"

namespace sivo::ui {

ModifierView::ModifierView(ViewPtr child) { children_.push_back(std::move(child)); }

Size ModifierView::measure(const Proposal& p, LayoutPass& pass) { return children_[0]->measure(p, pass); }

void ModifierView::place(const Rect& frame, LayoutPass& pass) {
    frame_ = frame;
    children_[0]->place(frame, pass);
}

std::optional<double> ModifierView::firstBaseline(Size size, LayoutPass& pass) {
    return children_[0]->firstBaseline(size, pass);
}

OpacityView::OpacityView(ViewPtr child, Animated opacity) : ModifierView(std::move(child)), opacity_(opacity) {}

void OpacityView::place(const Rect& frame, LayoutPass& pass) {
    current_ = std::clamp(pass.resolve(path_, "opacity", opacity_), 0.0, 1.0);
    ModifierView::place(frame, pass);
}

void OpacityView::draw(Canvas& canvas) const {
    if (current_ <= 0) return;
    if (current_ >= 1) {
        drawChildren(canvas);
        return;
    }
    drawChildrenInLayer(canvas, current_);
}

const View* OpacityView::hitTest(Point p) const { return current_ <= 0 ? nullptr : View::hitTest(p); }

void OpacityView::collectAt(Point p, std::vector<const View*>& chain) const {
    if (current_ > 0) View::collectAt(p, chain);
}

void OpacityView::describe(nlohmann::json& j) const { j["opacity"] = detail::round3(current_); }

ScaleView::ScaleView(ViewPtr child, Animated scale, UnitPoint anchor)
    : ModifierView(std::move(child)), scale_(scale), anchor_(anchor) {}

void ScaleView::place(const Rect& frame, LayoutPass& pass) {
    current_ = pass.resolve(path_, "scale", scale_);
    ModifierView::place(frame, pass);
}

Transform ScaleView::transform() const {
    const double ax = frame_.minX() + anchor_.x * frame_.width();
    const double ay = frame_.minY() + anchor_.y * frame_.height();
    return Transform::translation(ax, ay)
        .concat(Transform::scaling(current_, current_))
        .concat(Transform::translation(-ax, -ay));
}

void ScaleView::draw(Canvas& canvas) const {
    if (current_ == 1) {
        drawChildren(canvas);
        return;
    }
    canvas.save();
    canvas.concat(transform());
    drawChildren(canvas);
    canvas.restore();
}

const View* ScaleView::hitTest(Point p) const {
    const Transform t = transform();
    if (!t.invertible()) return nullptr;
    return View::hitTest(t.inverted().apply(p));
}

void ScaleView::collectAt(Point p, std::vector<const View*>& chain) const {
    const Transform t = transform();
    if (!t.invertible()) return;
    if (frame_.contains(p)) chain.push_back(this);
    collectChildrenAt(t.inverted().apply(p), chain);
}

void ScaleView::describe(nlohmann::json& j) const {
    j["scale"] = detail::round3(current_);
    j["anchor"] = {anchor_.x, anchor_.y};
}

MaskView::MaskView(ViewPtr child, ShapeSpec shape, AnimatedSize size, Alignment alignment)
    : ModifierView(std::move(child)), shape_(shape), size_(size), alignment_(alignment) {}

void MaskView::place(const Rect& frame, LayoutPass& pass) {
    ModifierView::place(frame, pass);
    const double w = size_.width ? pass.resolve(path_, "maskWidth", *size_.width) : frame.width();
    const double h = size_.height ? pass.resolve(path_, "maskHeight", *size_.height) : frame.height();
    maskRect_ = aligned(alignment_, frame, {std::max(0.0, w), std::max(0.0, h)});
}

void MaskView::draw(Canvas& canvas) const {
    canvas.save();
    canvas.clip(shape_.path(maskRect_));
    drawChildren(canvas);
    canvas.restore();
}

const View* MaskView::hitTest(Point p) const {
    if (!shape_.path(maskRect_).contains(p)) return nullptr;
    return View::hitTest(p);
}

void MaskView::collectAt(Point p, std::vector<const View*>& chain) const {
    if (shape_.path(maskRect_).contains(p)) View::collectAt(p, chain);
}

void MaskView::describe(nlohmann::json& j) const { j["mask"] = detail::rectJson(maskRect_); }

DecorationView::DecorationView(ViewPtr child, ViewPtr decoration, AnimatedSize size, Alignment alignment, bool above)
    : ModifierView(std::move(child)), size_(size), alignment_(alignment), above_(above) {
    children_.push_back(std::move(decoration));
}

void DecorationView::place(const Rect& frame, LayoutPass& pass) {
    frame_ = frame;
    children_[0]->place(frame, pass);
    const double w = size_.width ? pass.resolve(path_, "width", *size_.width) : frame.width();
    const double h = size_.height ? pass.resolve(path_, "height", *size_.height) : frame.height();
    const Size s{std::max(0.0, w), std::max(0.0, h)};
    children_[1]->measure({s.width, s.height}, pass);
    children_[1]->place(aligned(alignment_, frame, s), pass);
}

void DecorationView::draw(Canvas& canvas) const {
    if (above_) {
        children_[0]->draw(canvas);
        children_[1]->draw(canvas);
    } else {
        children_[1]->draw(canvas);
        children_[0]->draw(canvas);
    }
}

const View* DecorationView::hitTest(Point p) const {
    const View* first = above_ ? children_[1].get() : children_[0].get();
    const View* second = above_ ? children_[0].get() : children_[1].get();
    if (const View* hit = first->hitTest(p)) return hit;
    return second->hitTest(p);
}

TapView::TapView(ViewPtr child, std::function<void()> action, ShapeSpec area)
    : ModifierView(std::move(child)), action_(std::move(action)), area_(area) {}

const View* TapView::hitTest(Point p) const {
    if (const View* inner = View::hitTest(p); inner && inner->isTappable()) return inner;
    if (area_.path(frame_).contains(p)) return this;
    return nullptr;
}

bool TapView::performTap() const {
    if (!action_) return false;
    action_();
    return true;
}

TransformView::TransformView(ViewPtr child, Transform transform, UnitPoint anchor)
    : ModifierView(std::move(child)), transform_(transform), anchor_(anchor) {}

Transform TransformView::placed() const {
    const Point origin{frame_.minX() + anchor_.x * frame_.width(), frame_.minY() + anchor_.y * frame_.height()};
    return Transform::translation(origin.x, origin.y)
        .concat(transform_)
        .concat(Transform::translation(-origin.x, -origin.y));
}

void TransformView::draw(Canvas& canvas) const {
    canvas.save();
    canvas.concat(placed());
    drawChildren(canvas);
    canvas.restore();
}

const View* TransformView::hitTest(Point p) const {
    const Transform t = placed();
    if (!t.invertible()) return nullptr;
    return View::hitTest(t.inverted().apply(p));
}

void TransformView::collectAt(Point p, std::vector<const View*>& chain) const {
    const Transform t = placed();
    if (!t.invertible()) return;
    const Point local = t.inverted().apply(p);
    if (frame_.contains(local)) chain.push_back(this);
    collectChildrenAt(local, chain);
}

void TransformView::describe(nlohmann::json& j) const {
    j["transform"] = {detail::round3(transform_.a), detail::round3(transform_.b),  detail::round3(transform_.c),
                      detail::round3(transform_.d), detail::round3(transform_.tx), detail::round3(transform_.ty)};
}

void ZIndexView::describe(nlohmann::json& j) const { j["zIndex"] = detail::round3(zIndex_); }

namespace {

// Along a level or upright mask, the part of the plane it does not leave clear,
// where that cuts into `frame`: a point into the clear part, so a clip to it cuts
// no pixel the mask lets show.
std::optional<Rect> maskShows(const std::vector<GradientStop>& stops, Appearance appearance, Point from, Point to,
                              const Rect& frame) {
    const bool level = from.y == to.y && from.x != to.x, upright = from.x == to.x && from.y != to.y;
    std::size_t first = stops.size(), last = 0;
    for (std::size_t i = 0; i < stops.size(); ++i)
        if (stops[i].color.resolve(appearance).a > 0) first = std::min(first, i), last = i;
    if ((!level && !upright) || first == stops.size()) return std::nullopt;
    // Clear up to the stop before the first that shows and from the stop after the
    // last that shows (the ends pad outwards).
    constexpr double far = 1e5;
    const double a = level ? from.x : from.y, d = level ? to.x - from.x : to.y - from.y;
    const double s0 = first > 0 ? a + d * stops[first - 1].location : (d > 0 ? -far : far);
    const double s1 = last + 1 < stops.size() ? a + d * stops[last + 1].location : (d > 0 ? far : -far);
    const double lo = std::clamp(std::min(s0, s1), -far, far) - 1, hi = std::clamp(std::max(s0, s1), -far, far) + 1;
    if (lo <= (level ? frame.minX() : frame.minY()) && hi >= (level ? frame.maxX() : frame.maxY())) return std::nullopt;
    return level ? Rect(lo, -far, hi - lo, 2 * far) : Rect(-far, lo, 2 * far, hi - lo);
}

// `r` taken out to whole device pixels where the transform keeps it upright: a
// clip through pixels would make Cairo clip all beneath it through a mask.
Rect onWholePixels(const CairoCanvas& pixels, const Rect& r) {
    const Point a = pixels.toDevice(r.origin), b = pixels.toDevice({r.maxX(), r.maxY()});
    const Point across = pixels.toDevice({r.maxX(), r.minY()}), down = pixels.toDevice({r.minX(), r.maxY()});
    const double sx = (b.x - a.x) / r.width(), sy = (b.y - a.y) / r.height();
    if (!(sx > 0 && sy > 0) || across.y != a.y || down.x != a.x) return r;
    const double x0 = r.minX() - (a.x - std::floor(a.x)) / sx, y0 = r.minY() - (a.y - std::floor(a.y)) / sy;
    const double x1 = r.maxX() + (std::ceil(b.x) - b.x) / sx, y1 = r.maxY() + (std::ceil(b.y) - b.y) / sy;
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

}  // namespace

GradientMaskView::GradientMaskView(ViewPtr child, std::vector<GradientStop> stops, UnitPoint start, UnitPoint end)
    : ModifierView(std::move(child)), stops_(std::move(stops)), start_(start), end_(end) {}

void GradientMaskView::draw(Canvas& canvas) const {
    auto at = [this](UnitPoint u) {
        return Point{frame_.minX() + u.x * frame_.width(), frame_.minY() + u.y * frame_.height()};
    };
    const Point from = at(start_), to = at(end_);
    LayerStyle style;
    style.mask = Gradient::linear(stops_, from, to);
    // What lies where the mask is clear (a wipe's other side) is clipped away
    // before it is drawn.
    std::optional<Rect> shown = maskShows(stops_, canvas.appearance(), from, to, frame_);
    if (shown) {
        if (const auto* pixels = dynamic_cast<const CairoCanvas*>(&canvas)) shown = onWholePixels(*pixels, *shown);
        canvas.save();
        canvas.clip(Path::rect(*shown));
    }
    drawChildrenInLayer(canvas, style);
    if (shown) canvas.restore();
}

void GradientMaskView::describe(nlohmann::json& j) const {
    nlohmann::json stops = nlohmann::json::array();
    for (const auto& s : stops_)
        stops.push_back({detail::round3(s.location), detail::round3(s.color.resolve(Appearance::light).a)});
    j["maskStops"] = std::move(stops);
    j["maskFrom"] = {start_.x, start_.y};
    j["maskTo"] = {end_.x, end_.y};
}

ViewPtr opacity(ViewPtr child, Animated o) { return std::make_shared<OpacityView>(std::move(child), o); }
ViewPtr scaleEffect(ViewPtr child, Animated s, UnitPoint anchor) {
    return std::make_shared<ScaleView>(std::move(child), s, anchor);
}
ViewPtr mask(ViewPtr child, ShapeSpec s, AnimatedSize size, Alignment alignment) {
    return std::make_shared<MaskView>(std::move(child), s, size, alignment);
}
ViewPtr background(ViewPtr child, ViewPtr decoration, AnimatedSize size, Alignment alignment) {
    return std::make_shared<DecorationView>(std::move(child), std::move(decoration), size, alignment, false);
}
ViewPtr overlay(ViewPtr child, ViewPtr decoration, AnimatedSize size, Alignment alignment) {
    return std::make_shared<DecorationView>(std::move(child), std::move(decoration), size, alignment, true);
}
ViewPtr onTap(ViewPtr child, std::function<void()> action, ShapeSpec area) {
    return std::make_shared<TapView>(std::move(child), std::move(action), area);
}
ViewPtr transformEffect(ViewPtr child, Transform transform) {
    return std::make_shared<TransformView>(std::move(child), transform);
}
ViewPtr rotationEffect(ViewPtr child, double degrees, UnitPoint anchor) {
    return std::make_shared<TransformView>(std::move(child), Transform::rotation(degrees * M_PI / 180), anchor);
}
ViewPtr zIndex(ViewPtr child, double z) { return std::make_shared<ZIndexView>(std::move(child), z); }
ViewPtr gradientMask(ViewPtr child, std::vector<GradientStop> stops, UnitPoint start, UnitPoint end) {
    return std::make_shared<GradientMaskView>(std::move(child), std::move(stops), start, end);
}

}  // namespace sivo::ui
