#pragma once

#include "platform/ui/View.h"

namespace sivo {

// A node whose frame the stage sets directly.
class StageNode : public ui::View {
public:
    void setFrame(const Rect& r) { frame_ = r; }
    Size measure(const ui::Proposal& p, ui::LayoutPass&) override {
        return {p.width.value_or(0), p.height.value_or(0)};
    }
    void place(const Rect& frame, ui::LayoutPass&) override { frame_ = frame; }
};

}  // namespace sivo
