#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace sivo::ui {

// A row of segments of which one is chosen; a click on another segment hands its
// index to `onSelect` (the owner rebuilds with the new choice). At its ideal size.
class SegmentedPickerView final : public View {
public:
    SegmentedPickerView(std::vector<std::string> labels, int selected, std::function<void(int)> onSelect);
    const char* kind() const override { return "segmentedPicker"; }
    Size measure(const Proposal& proposal, LayoutPass& pass) override;
    void place(const Rect& frame, LayoutPass& pass) override;
    void draw(Canvas& canvas) const override;
    int selected() const { return selected_; }
    const std::vector<std::string>& labels() const { return labels_; }
    // The frame of one segment (window coordinates), after layout.
    Rect segmentRect(int index) const;

protected:
    void describe(nlohmann::json& j) const override;

private:
    std::vector<std::string> labels_;
    int selected_;
    std::vector<double> widths_;
};

ViewPtr segmentedPicker(std::vector<std::string> labels, int selected, std::function<void(int)> onSelect);

}  // namespace sivo::ui
