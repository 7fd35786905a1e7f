#pragma once

#include "platform/ui/View.h"

namespace sivo::ui {

// Flexible space in a stack: at least `minLength`, and an equal share of what the
// stack has left over along its axis.
class SpacerView final : public View {
public:
    explicit SpacerView(double minLength) : minLength_(minLength) {}
    const char* kind() const override { return "spacer"; }
    Size measure(const Proposal&, LayoutPass&) override { return {minLength_, minLength_}; }
    double minLength() const { return minLength_; }

private:
    double minLength_;
};

inline ViewPtr spacer(double minLength = 0) { return std::make_shared<SpacerView>(minLength); }

}  // namespace sivo::ui
