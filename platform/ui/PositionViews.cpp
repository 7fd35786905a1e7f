#include "platform/ui/PositionViews.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace sivo::ui {

OffsetView::OffsetView(ViewPtr child, Animated dx, Animated dy, bool wholePoints)
    : ModifierView(std::move(child)), dx_(dx), dy_(dy), wholePoints_(wholePoints) {}

void OffsetView::place(const Rect& frame, LayoutPass& pass) {
    current_ = {pass.resolve(path_, "dx", dx_), pass.resolve(path_, "dy", dy_)};
    frame_ = frame;
    // By whole points the child stays laid out where it rests and is drawn moved:
    // its drawing, as seen from its own corner, is then the same wherever it moves,
    // and what it keeps as images is found again and lands on whole pixels.
    children_[0]->place(wholePoints_ ? frame : frame.offsetBy(current_.dx, current_.dy), pass);
}

Vector OffsetView::drawnOffset() const {
    return wholePoints_ ? Vector{std::round(current_.dx), std::round(current_.dy)} : Vector{};
}

void OffsetView::draw(Canvas& canvas) const {
    const Vector by = drawnOffset();
    if (by.dx == 0 && by.dy == 0) {
        drawChildren(canvas);
        return;
    }
    canvas.save();
    canvas.translate(by.dx, by.dy);
    drawChildren(canvas);
    canvas.restore();
}

const View* OffsetView::hitTest(Point p) const {
    const Vector by = drawnOffset();
    return View::hitTest({p.x - by.dx, p.y - by.dy});
}

void OffsetView::collectAt(Point p, std::vector<const View*>& chain) const {
    if (frame_.contains(p)) chain.push_back(this);
    const Vector by = drawnOffset();
    collectChildrenAt({p.x - by.dx, p.y - by.dy}, chain);
}

void OffsetView::describe(nlohmann::json& j) const {
    j["offset"] = {detail::round3(current_.dx), detail::round3(current_.dy)};
}

PositionView::PositionView(ViewPtr child, Animated x, Animated y) : x_(x), y_(y) {
    children_.push_back(std::move(child));
}

Size PositionView::measure(const Proposal& p, LayoutPass& pass) {
    const Size child = children_[0]->measure({}, pass);
    return {p.width.value_or(child.width), p.height.value_or(child.height)};
}

void PositionView::place(const Rect& frame, LayoutPass& pass) {
    frame_ = frame;
    current_ = {pass.resolve(path_, "x", x_), pass.resolve(path_, "y", y_)};
    const Size child = children_[0]->measure({}, pass);
    children_[0]->place(Rect(frame.minX() + current_.x - child.width / 2, frame.minY() + current_.y - child.height / 2,
                             child.width, child.height),
                        pass);
}

void PositionView::describe(nlohmann::json& j) const {
    j["position"] = {detail::round3(current_.x), detail::round3(current_.y)};
}

ClipView::ClipView(ViewPtr child) : ModifierView(std::move(child)) {}

void ClipView::draw(Canvas& canvas) const {
    canvas.save();
    canvas.clip(Path::rect(frame_));
    drawChildren(canvas);
    canvas.restore();
}

const View* ClipView::hitTest(Point p) const { return frame_.contains(p) ? View::hitTest(p) : nullptr; }

void ClipView::collectAt(Point p, std::vector<const View*>& chain) const {
    if (frame_.contains(p)) View::collectAt(p, chain);
}

ViewPtr offset(ViewPtr child, Animated dx, Animated dy) {
    return std::make_shared<OffsetView>(std::move(child), dx, dy);
}
ViewPtr offsetByWholePoints(ViewPtr child, Animated dx, Animated dy) {
    return std::make_shared<OffsetView>(std::move(child), dx, dy, true);
}
ViewPtr position(ViewPtr child, Animated x, Animated y) {
    return std::make_shared<PositionView>(std::move(child), x, y);
}
ViewPtr clipped(ViewPtr child) { return std::make_shared<ClipView>(std::move(child)); }

}  // namespace sivo::ui
