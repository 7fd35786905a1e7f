#pragma once

#include <vector>

#include "platform/ui/View.h"

namespace sivo::ui {

// A row or column; spacers share what is left along the axis.
class StackView final : public View {
public:
    enum class Axis { horizontal, vertical };
    StackView(Axis axis, std::vector<ViewPtr> children, HAlign h, VAlign v, double spacing);
    const char* kind() const override { return axis_ == Axis::horizontal ? "hstack" : "vstack"; }
    Size measure(const Proposal& p, LayoutPass& pass) override;
    void place(const Rect& frame, LayoutPass& pass) override;
    std::optional<double> firstBaseline(Size size, LayoutPass& pass) override;

private:
    struct Slot {
        Size size;
        std::optional<double> baseline;
    };
    std::vector<Slot> layoutChildren(const Proposal& p, LayoutPass& pass, Size& total);
    Axis axis_;
    HAlign h_;
    VAlign v_;
    double spacing_;
};

// Children on top of each other, each aligned in the stack's frame.
class ZStackView final : public View {
public:
    ZStackView(std::vector<ViewPtr> children, Alignment alignment);
    const char* kind() const override { return "zstack"; }
    Size measure(const Proposal& p, LayoutPass& pass) override;
    void place(const Rect& frame, LayoutPass& pass) override;

private:
    Alignment alignment_;
};

// For stacks that lay children over one another: the drawing order (by z-index
// where children carry one, else as given) and the size (the largest of each side).
void sortByZIndex(std::vector<ViewPtr>& children);
Size measureOverlaid(const std::vector<ViewPtr>& children, const Proposal& p, LayoutPass& pass);

ViewPtr hstack(std::vector<ViewPtr> children, VAlign alignment = VAlign::center, double spacing = 8);
ViewPtr vstack(std::vector<ViewPtr> children, HAlign alignment = HAlign::center, double spacing = 8);
ViewPtr zstack(std::vector<ViewPtr> children, Alignment alignment = Alignment::center());

}  // namespace sivo::ui
