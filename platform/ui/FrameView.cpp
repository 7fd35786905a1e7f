#include "platform/ui/FrameView.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace sivo::ui {

PaddingView::PaddingView(ViewPtr child, EdgeInsets insets) : insets_(insets) { children_.push_back(std::move(child)); }

Size PaddingView::measure(const Proposal& p, LayoutPass& pass) {
    Proposal inner = p;
    if (inner.width) inner.width = std::max(0.0, *inner.width - insets_.leading - insets_.trailing);
    if (inner.height) inner.height = std::max(0.0, *inner.height - insets_.top - insets_.bottom);
    const Size s = children_[0]->measure(inner, pass);
    return {s.width + insets_.leading + insets_.trailing, s.height + insets_.top + insets_.bottom};
}

void PaddingView::place(const Rect& frame, LayoutPass& pass) {
    frame_ = frame;
    const Rect inner(frame.minX() + insets_.leading, frame.minY() + insets_.top,
                     std::max(0.0, frame.width() - insets_.leading - insets_.trailing),
                     std::max(0.0, frame.height() - insets_.top - insets_.bottom));
    const Size s = children_[0]->measure({inner.width(), inner.height()}, pass);
    children_[0]->place(aligned(Alignment::center(), inner, s), pass);
}

std::optional<double> PaddingView::firstBaseline(Size size, LayoutPass& pass) {
    const Size inner{size.width - insets_.leading - insets_.trailing, size.height - insets_.top - insets_.bottom};
    if (auto b = children_[0]->firstBaseline(inner, pass)) return insets_.top + *b;
    return std::nullopt;
}

void PaddingView::describe(nlohmann::json& j) const {
    j["insets"] = {insets_.top, insets_.leading, insets_.bottom, insets_.trailing};
}

FrameView::FrameView(ViewPtr child, FrameSpec sizing) : sizing_(sizing) { children_.push_back(std::move(child)); }

Size FrameView::measure(const Proposal& p, LayoutPass& pass) {
    const double inf = std::numeric_limits<double>::infinity();
    auto axis = [&](std::optional<double> fixed, std::optional<double> mn, std::optional<double> mx,
                    std::optional<double> offered, double childIdeal) {
        if (fixed) return *fixed;
        double v = childIdeal;
        if (mx && *mx == inf && offered)
            v = *offered;
        else if (mx)
            v = std::min(v, *mx);
        if (mn) v = std::max(v, *mn);
        return v;
    };
    const Proposal inner{sizing_.width ? sizing_.width : p.width, sizing_.height ? sizing_.height : p.height};
    const Size child = children_[0]->measure(inner, pass);
    return {axis(sizing_.width, sizing_.minWidth, sizing_.maxWidth, p.width, child.width),
            axis(sizing_.height, sizing_.minHeight, sizing_.maxHeight, p.height, child.height)};
}

bool FrameView::isFlexibleHeight() const {
    return !sizing_.height && sizing_.maxHeight && std::isinf(*sizing_.maxHeight);
}

Size FrameView::childSize(Size mine, LayoutPass& pass) {
    return children_[0]->measure({mine.width, mine.height}, pass);
}

void FrameView::place(const Rect& frame, LayoutPass& pass) {
    frame_ = frame;
    children_[0]->place(aligned(sizing_.alignment, frame, childSize(frame.size, pass)), pass);
}

std::optional<double> FrameView::firstBaseline(Size size, LayoutPass& pass) {
    const Size child = childSize(size, pass);
    if (auto b = children_[0]->firstBaseline(child, pass))
        return aligned(sizing_.alignment, Rect(0, 0, size.width, size.height), child).minY() + *b;
    return std::nullopt;
}

ViewPtr padding(ViewPtr child, EdgeInsets insets) { return std::make_shared<PaddingView>(std::move(child), insets); }
ViewPtr frame(ViewPtr child, FrameSpec sizing) { return std::make_shared<FrameView>(std::move(child), sizing); }

}  // namespace sivo::ui
