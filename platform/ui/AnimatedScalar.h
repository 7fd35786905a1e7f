#pragma once

#include <functional>

#include "platform/ui/View.h"

namespace sivo::ui {

// A number that animates, handed to a content function: the content is built anew
// for every interpolated value, so whatever it computes from the number (a layout,
// a drawing) moves with it frame by frame.
class AnimatedScalar final : public View {
public:
    using Content = std::function<ViewPtr(double)>;
    AnimatedScalar(Animated value, Content content);
    const char* kind() const override { return "animatedScalar"; }
    Size measure(const Proposal& p, LayoutPass& pass) override;
    void place(const Rect& frame, LayoutPass& pass) override;
    std::optional<double> firstBaseline(Size size, LayoutPass& pass) override;
    // The value the content was last built for.
    double currentValue() const { return current_; }

protected:
    void describe(nlohmann::json& j) const override;

private:
    // Builds the content for this pass's value unless it is built for it already.
    void build(LayoutPass& pass);
    Animated value_;
    Content content_;
    double current_ = 0;
    bool built_ = false;
};

ViewPtr animatedScalar(Animated value, AnimatedScalar::Content content);

}  // namespace sivo::ui
