#pragma once

#include <functional>

#include "platform/ui/View.h"

namespace sivo::ui {

// Takes all the space it is offered and builds its content for that size when it is
// placed (a window's root that lays itself out by the window's height).
class GeometryReader final : public View {
public:
    using Builder = std::function<ViewPtr(Size)>;
    explicit GeometryReader(Builder builder);
    const char* kind() const override { return "geometry"; }
    Size measure(const Proposal& p, LayoutPass& pass) override;
    void place(const Rect& frame, LayoutPass& pass) override;

private:
    Builder builder_;
};

ViewPtr geometryReader(GeometryReader::Builder builder);

}  // namespace sivo::ui
