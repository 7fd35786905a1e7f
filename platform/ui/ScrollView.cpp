#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/ui/HostingView.h"

namespace sivo::ui {

ScrollView::ScrollView(ViewPtr content, bool showsIndicators) : showsIndicators_(showsIndicators) {
    children_.push_back(std::move(content));
}

Size ScrollView::measure(const Proposal& p, LayoutPass& pass) {
    const Size content = children_[0]->measure({p.width, std::nullopt}, pass);
    return {p.width.value_or(content.width), p.height.value_or(content.height)};
}

double ScrollView::maxOffset() const { return std::max(0.0, contentHeight_ - frame_.height()); }

void ScrollView::place(const Rect& frame, LayoutPass& pass) {
    frame_ = frame;
    const Size content = children_[0]->measure({frame.width(), std::nullopt}, pass);
    contentHeight_ = content.height;
    double stored = 0;
    double& offset = pass.host ? pass.host->viewState<double>(offsetKey()) : stored;
    offset = std::clamp(offset, 0.0, maxOffset());
    offset_ = offset;
    const auto outer = pass.viewport;
    Rect visible = frame;
    if (outer) {
        const double top = std::max(frame.minY(), outer->minY());
        const double bottom = std::min(frame.maxY(), outer->maxY());
        visible = Rect(frame.minX(), top, frame.width(), std::max(0.0, bottom - top));
    }
    pass.viewport = visible;
    children_[0]->place(Rect(frame.minX(), frame.minY() - offset_, frame.width(), contentHeight_), pass);
    pass.viewport = outer;
}

void ScrollView::draw(Canvas& canvas) const {
    canvas.save();
    canvas.clip(Path::rect(frame_));
    drawChildren(canvas);
    canvas.restore();
    if (!showsIndicators_ || maxOffset() <= 0 || frame_.height() <= 8) return;
    const double track = frame_.height() - 4;
    const double knob = std::max(24.0, track * frame_.height() / contentHeight_);
    const double y = frame_.minY() + 2 + (track - knob) * (offset_ / maxOffset());
    canvas.fill(Path::capsule(Rect(frame_.maxX() - 8, y, 6, knob)), Color::dynamic({0, 0, 0, 0.3}, {1, 1, 1, 0.3}));
}

const View* ScrollView::hitTest(Point p) const { return frame_.contains(p) ? View::hitTest(p) : nullptr; }

void ScrollView::collectAt(Point p, std::vector<const View*>& chain) const {
    if (frame_.contains(p)) View::collectAt(p, chain);
}

void ScrollView::describe(nlohmann::json& j) const {
    j["offset"] = detail::round3(offset_);
    j["contentHeight"] = detail::round3(contentHeight_);
}

LazyVStackView::LazyVStackView(int count, RowBuilder builder, HAlign alignment, double spacing, bool keepsMadeRows)
    : count_(std::max(0, count)),
      builder_(std::move(builder)),
      alignment_(alignment),
      spacing_(spacing),
      keepsMadeRows_(keepsMadeRows) {}

void LazyVStackView::RowHeights::set(std::size_t index, double height) {
    double& slot = heights[index];
    if (slot >= 0)
        knownSum -= slot;
    else
        ++known;
    slot = height;
    knownSum += height;
}

LazyVStackView::RowHeights& LazyVStackView::heights(LayoutPass& pass) {
    RowHeights& h = pass.host ? pass.host->viewState<RowHeights>(path_ + ".rowHeights") : localHeights_;
    if (static_cast<int>(h.heights.size()) != count_) h = {std::vector<double>(static_cast<std::size_t>(count_), -1)};
    return h;
}

ViewPtr LazyVStackView::row(int index) {
    auto& v = built_[index];
    if (!v) v = builder_(index);
    // A row with an identity keeps its state by it when rows before it come and go.
    const std::string& identity = v->identity();
    assignChildPath(*v, path_ + "/" + (identity.empty() ? std::to_string(index) : "#" + identity));
    return v;
}

double LazyVStackView::estimate(const RowHeights& heights, double width, LayoutPass& pass) {
    if (heights.known > 0) return heights.knownSum / heights.known;
    if (count_ == 0) return 0;
    return row(0)->measure({width, std::nullopt}, pass).height;
}

Size LazyVStackView::measure(const Proposal& p, LayoutPass& pass) {
    if (count_ == 0) return {p.width.value_or(0), 0};
    auto& h = heights(pass);
    double width = p.width.value_or(0);
    if (!p.width) width = row(0)->measure({}, pass).width;
    const double guess = estimate(h, width, pass);
    return {width, spacing_ * (count_ - 1) + h.knownSum + guess * (count_ - h.known)};
}

void LazyVStackView::place(const Rect& frame, LayoutPass& pass) {
    frame_ = frame;
    children_.clear();
    if (count_ == 0) return;
    auto& h = heights(pass);
    const double guess = estimate(h, frame.width(), pass);
    const Rect visible = pass.viewport.value_or(frame);
    // Rows a little outside the viewport are made too, so a short scroll finds them.
    const double margin = std::max(60.0, visible.height() / 2);
    double y = frame.minY();
    for (int i = 0; i < count_; ++i) {
        const auto at = static_cast<std::size_t>(i);
        const double expected = h.heights[at] >= 0 ? h.heights[at] : guess;
        const bool below = y > visible.maxY() + margin;
        if (below && !keepsMadeRows_) break;
        if ((below || y + expected < visible.minY() - margin) && !(keepsMadeRows_ && built_.count(i))) {
            y += expected + spacing_;
            continue;
        }
        ViewPtr v = row(i);
        const Size s = v->measure({frame.width(), std::nullopt}, pass);
        h.set(at, s.height);
        v->place(Rect(alignX(alignment_, frame, s.width), y, s.width, s.height), pass);
        children_.push_back(v);
        y += s.height + spacing_;
    }
}

std::vector<int> LazyVStackView::builtRows() const {
    std::vector<int> out;
    for (const auto& [i, v] : built_) out.push_back(i);
    return out;
}

void LazyVStackView::describe(nlohmann::json& j) const {
    j["count"] = count_;
    j["built"] = builtRows();
}

ViewPtr scrollView(ViewPtr content, bool showsIndicators) {
    return std::make_shared<ScrollView>(std::move(content), showsIndicators);
}
ViewPtr lazyVStack(int count, LazyVStackView::RowBuilder builder, HAlign alignment, double spacing,
                   bool keepsMadeRows) {
    return std::make_shared<LazyVStackView>(count, std::move(builder), alignment, spacing, keepsMadeRows);
}

}  // namespace sivo::ui
