#include "platform/ui/StackView.h"

#include <algorithm>
#include <typeinfo>

#include "platform/ui/ModifierViews.h"
#include "platform/ui/SpacerView.h"

namespace sivo::ui {

namespace {

// SpacerView is final: comparing the type is enough, and a stack asks this of
// every child several times in each layout pass.
bool isSpacer(const ViewPtr& v) {
    if (!v) return false;
    const View& view = *v;
    return typeid(view) == typeid(SpacerView);
}

}  // namespace

StackView::StackView(Axis axis, std::vector<ViewPtr> children, HAlign h, VAlign v, double spacing)
    : axis_(axis), h_(h), v_(v), spacing_(spacing) {
    children_ = std::move(children);
}

std::vector<StackView::Slot> StackView::layoutChildren(const Proposal& p, LayoutPass& pass, Size& total) {
    const bool horizontal = axis_ == Axis::horizontal;
    std::vector<Slot> slots(children_.size());
    // In a row of known width, wrapped text takes what the other children leave; in
    // a column of known height, so do frames as tall as offered.
    const bool shareWidth = horizontal && p.width.has_value();
    const bool shareHeight = !horizontal && p.height.has_value();
    std::vector<std::size_t> flexible;
    double fixedAlong = children_.size() > 1 ? spacing_ * static_cast<double>(children_.size() - 1) : 0;
    auto measureChild = [&](std::size_t i, Proposal proposal) {
        slots[i].size = children_[i]->measure(proposal, pass);
        if (horizontal && v_ == VAlign::firstTextBaseline)
            slots[i].baseline = children_[i]->firstBaseline(slots[i].size, pass);
    };
    for (std::size_t i = 0; i < children_.size(); ++i) {
        auto& c = children_[i];
        if (isSpacer(c)) {
            const double m = static_cast<SpacerView&>(*c).minLength();
            slots[i].size = horizontal ? Size{m, 0} : Size{0, m};
        } else if ((shareWidth && c->isFlexibleWidth()) || (shareHeight && c->isFlexibleHeight())) {
            flexible.push_back(i);
            continue;
        } else {
            measureChild(i, horizontal ? Proposal{std::nullopt, p.height} : Proposal{p.width, std::nullopt});
        }
        fixedAlong += horizontal ? slots[i].size.width : slots[i].size.height;
    }
    if (!flexible.empty()) {
        const double offered = horizontal ? *p.width : *p.height;
        const double share = std::max(0.0, offered - fixedAlong) / static_cast<double>(flexible.size());
        for (std::size_t i : flexible)
            measureChild(i, horizontal ? Proposal{share, p.height} : Proposal{p.width, share});
    }
    double along = 0, cross = 0, ascent = 0, descent = 0;
    int spacers = 0;
    for (std::size_t i = 0; i < children_.size(); ++i) {
        auto& c = children_[i];
        if (isSpacer(c)) ++spacers;
        along += horizontal ? slots[i].size.width : slots[i].size.height;
        cross = std::max(cross, horizontal ? slots[i].size.height : slots[i].size.width);
        if (horizontal && v_ == VAlign::firstTextBaseline && !isSpacer(c)) {
            const double b = slots[i].baseline.value_or(slots[i].size.height);
            ascent = std::max(ascent, b);
            descent = std::max(descent, slots[i].size.height - b);
        }
    }
    if (children_.size() > 1) along += spacing_ * static_cast<double>(children_.size() - 1);
    const auto offered = horizontal ? p.width : p.height;
    if (spacers > 0 && offered && *offered > along) {
        const double extra = (*offered - along) / spacers;
        for (std::size_t i = 0; i < children_.size(); ++i) {
            if (!isSpacer(children_[i])) continue;
            (horizontal ? slots[i].size.width : slots[i].size.height) += extra;
        }
        along = *offered;
    }
    if (horizontal && v_ == VAlign::firstTextBaseline) cross = std::max(cross, ascent + descent);
    total = horizontal ? Size{along, cross} : Size{cross, along};
    return slots;
}

Size StackView::measure(const Proposal& p, LayoutPass& pass) {
    Size total;
    layoutChildren(p, pass, total);
    return total;
}

void StackView::place(const Rect& frame, LayoutPass& pass) {
    frame_ = frame;
    Size total;
    auto slots = layoutChildren({frame.width(), frame.height()}, pass, total);
    const bool horizontal = axis_ == Axis::horizontal;
    double ascent = 0;
    for (const auto& s : slots) ascent = std::max(ascent, s.baseline.value_or(s.size.height));
    double pos = horizontal ? frame.minX() : frame.minY();
    for (std::size_t i = 0; i < children_.size(); ++i) {
        const Size sz = slots[i].size;
        Rect r;
        if (horizontal) {
            double y;
            if (v_ == VAlign::firstTextBaseline) {
                y = frame.minY() + (frame.height() - total.height) / 2 + ascent - slots[i].baseline.value_or(sz.height);
            } else {
                y = alignY(v_, frame, sz.height);
            }
            r = Rect(pos, y, sz.width, sz.height);
            pos += sz.width + spacing_;
        } else {
            r = Rect(alignX(h_, frame, sz.width), pos, sz.width, sz.height);
            pos += sz.height + spacing_;
        }
        children_[i]->place(r, pass);
    }
}

std::optional<double> StackView::firstBaseline(Size size, LayoutPass& pass) {
    Size total;
    auto slots = layoutChildren({size.width, size.height}, pass, total);
    if (axis_ == Axis::horizontal) {
        if (v_ == VAlign::firstTextBaseline) {
            double ascent = 0;
            bool any = false;
            for (const auto& s : slots) {
                ascent = std::max(ascent, s.baseline.value_or(s.size.height));
                any = any || s.baseline.has_value();
            }
            if (any) return (size.height - total.height) / 2 + ascent;
            return std::nullopt;
        }
        for (std::size_t i = 0; i < children_.size(); ++i) {
            if (auto b = children_[i]->firstBaseline(slots[i].size, pass)) {
                const Rect outer(0, 0, size.width, size.height);
                return alignY(v_, outer, slots[i].size.height) + *b;
            }
        }
        return std::nullopt;
    }
    double y = 0;
    for (std::size_t i = 0; i < children_.size(); ++i) {
        if (auto b = children_[i]->firstBaseline(slots[i].size, pass)) return y + *b;
        y += slots[i].size.height + spacing_;
    }
    return std::nullopt;
}

void sortByZIndex(std::vector<ViewPtr>& children) {
    auto z = [](const ViewPtr& v) {
        auto zi = dynamic_cast<const ZIndexView*>(v.get());
        return zi ? zi->zIndex() : 0.0;
    };
    std::stable_sort(children.begin(), children.end(), [&](const ViewPtr& a, const ViewPtr& b) { return z(a) < z(b); });
}

Size measureOverlaid(const std::vector<ViewPtr>& children, const Proposal& p, LayoutPass& pass) {
    Size total;
    for (const auto& c : children) {
        const Size s = c->measure(p, pass);
        total.width = std::max(total.width, s.width);
        total.height = std::max(total.height, s.height);
    }
    return total;
}

ZStackView::ZStackView(std::vector<ViewPtr> children, Alignment alignment) : alignment_(alignment) {
    children_ = std::move(children);
    sortByZIndex(children_);
}

Size ZStackView::measure(const Proposal& p, LayoutPass& pass) { return measureOverlaid(children_, p, pass); }

void ZStackView::place(const Rect& frame, LayoutPass& pass) {
    frame_ = frame;
    for (auto& c : children_)
        c->place(aligned(alignment_, frame, c->measure({frame.width(), frame.height()}, pass)), pass);
}

ViewPtr hstack(std::vector<ViewPtr> children, VAlign alignment, double spacing) {
    return std::make_shared<StackView>(StackView::Axis::horizontal, std::move(children), HAlign::center, alignment,
                                       spacing);
}
ViewPtr vstack(std::vector<ViewPtr> children, HAlign alignment, double spacing) {
    return std::make_shared<StackView>(StackView::Axis::vertical, std::move(children), alignment, VAlign::center,
                                       spacing);
}
ViewPtr zstack(std::vector<ViewPtr> children, Alignment alignment) {
    return std::make_shared<ZStackView>(std::move(children), alignment);
}

}  // namespace sivo::ui
