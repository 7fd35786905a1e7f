#pragma once

#include "platform/base/Color.h"
#include "platform/ui/View.h"

namespace sivo::ui {

// The small indeterminate spinner: spokes round a centre whose brightest spoke
// steps round once a second. It keeps the window's frame timer running while it
// is shown and draws from the layout's time.
class ProgressView final : public View {
public:
    explicit ProgressView(double diameter = 16, Color color = Color::secondary());
    const char* kind() const override { return "progress"; }
    Size measure(const Proposal&, LayoutPass&) override { return {diameter_, diameter_}; }
    void place(const Rect& frame, LayoutPass& pass) override;
    void draw(Canvas& canvas) const override;
    static constexpr int kSpokes = 8;
    // The spoke drawn brightest at the last layout.
    int leadingSpoke() const { return leading_; }

protected:
    void describe(nlohmann::json& j) const override;

private:
    double diameter_;
    Color color_;
    int leading_ = 0;
};

ViewPtr progressSpinner(double diameter = 16, Color color = Color::secondary());

}  // namespace sivo::ui
