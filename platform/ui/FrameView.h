#pragma once

#include <optional>

#include "platform/ui/View.h"

namespace sivo::ui {

// Insets around one child.
class PaddingView final : public View {
public:
    PaddingView(ViewPtr child, EdgeInsets insets);
    const char* kind() const override { return "padding"; }
    Size measure(const Proposal& p, LayoutPass& pass) override;
    void place(const Rect& frame, LayoutPass& pass) override;
    std::optional<double> firstBaseline(Size size, LayoutPass& pass) override;
    bool isFlexibleHeight() const override { return children_[0]->isFlexibleHeight(); }

protected:
    void describe(nlohmann::json& j) const override;

private:
    EdgeInsets insets_;
};

struct FrameSpec {
    std::optional<double> width;
    std::optional<double> height;
    std::optional<double> minWidth;
    std::optional<double> minHeight;
    std::optional<double> maxWidth;  // infinity: as wide as offered
    std::optional<double> maxHeight;
    Alignment alignment = Alignment::center();

    // A fixed width and height (either may be absent: the content's own).
    static FrameSpec fixed(std::optional<double> width, std::optional<double> height,
                           Alignment alignment = Alignment::center()) {
        FrameSpec f;
        f.width = width;
        f.height = height;
        f.alignment = alignment;
        return f;
    }
};

// A box of fixed or bounded size with its child aligned inside.
class FrameView final : public View {
public:
    FrameView(ViewPtr child, FrameSpec sizing);
    const char* kind() const override { return "frame"; }
    Size measure(const Proposal& p, LayoutPass& pass) override;
    void place(const Rect& frame, LayoutPass& pass) override;
    std::optional<double> firstBaseline(Size size, LayoutPass& pass) override;
    bool isFlexibleHeight() const override;

private:
    Size childSize(Size mine, LayoutPass& pass);
    FrameSpec sizing_;
};

ViewPtr padding(ViewPtr child, EdgeInsets insets);
ViewPtr frame(ViewPtr child, FrameSpec sizing);

}  // namespace sivo::ui
