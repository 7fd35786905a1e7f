#include "platform/ui/SegmentedPicker.h"

#include <nlohmann/json.hpp>

#include "platform/graphics/Path.h"
#include "platform/ui/ModifierViews.h"
#include "platform/ui/TextView.h"

namespace sivo::ui {

namespace {

constexpr double kPaddingH = 10;
constexpr double kHeight = 22;
constexpr double kRadius = 6;
constexpr double kInset = 2;

}  // namespace

SegmentedPickerView::SegmentedPickerView(std::vector<std::string> labels, int selected,
                                         std::function<void(int)> onSelect)
    : labels_(std::move(labels)), selected_(selected) {
    auto shared = std::make_shared<std::function<void(int)>>(std::move(onSelect));
    for (int i = 0; i < int(labels_.size()); ++i) {
        ViewPtr label = text(labels_[i], Font::system(12, i == selected ? FontWeight::medium : FontWeight::regular),
                             Color::primary());
        // Choosing the segment already chosen changes nothing.
        children_.push_back(onTap(label, [shared, i, selected] {
            if (i != selected && *shared) (*shared)(i);
        }));
    }
}

Size SegmentedPickerView::measure(const Proposal&, LayoutPass& pass) {
    widths_.clear();
    double total = 0;
    for (auto& c : children_) {
        widths_.push_back(c->measure({}, pass).width + 2 * kPaddingH);
        total += widths_.back();
    }
    return {total + 2 * kInset, kHeight};
}

void SegmentedPickerView::place(const Rect& frame, LayoutPass& pass) {
    frame_ = frame;
    if (widths_.size() != children_.size()) measure({}, pass);
    double x = frame.minX() + kInset;
    for (std::size_t i = 0; i < children_.size(); ++i) {
        const Rect segment(x, frame.minY(), widths_[i], frame.height());
        const Size label = children_[i]->measure({}, pass);
        // The label's tap area is the whole segment.
        children_[i]->place(segment, pass);
        children_[i]->children().front()->place(aligned(Alignment::center(), segment, label), pass);
        x += widths_[i];
    }
}

Rect SegmentedPickerView::segmentRect(int index) const {
    if (index < 0 || index >= int(children_.size())) return {};
    return children_[index]->frame();
}

void SegmentedPickerView::draw(Canvas& canvas) const {
    canvas.fill(Path::roundedRect(frame_, kRadius), Color::dynamic({0, 0, 0, 0.07}, {1, 1, 1, 0.1}));
    for (int i = 0; i < int(children_.size()); ++i) {
        const Rect r = segmentRect(i);
        if (i == selected_) {
            const Path knob = Path::roundedRect(r.insetBy(0, kInset), kRadius - 1);
            canvas.drawShadow(knob, Color::black(0.15), 1.5, {0, 0.5});
            canvas.fill(knob, Color::dynamic({1, 1, 1, 1}, {0.39, 0.39, 0.42, 1}));
        } else if (i > 0 && i - 1 != selected_) {
            canvas.fill(Path::rect(Rect(r.minX() - 0.5, r.minY() + 5, 1, r.height() - 10)),
                        Color::dynamic({0, 0, 0, 0.15}, {1, 1, 1, 0.15}));
        }
    }
    drawChildren(canvas);
}

void SegmentedPickerView::describe(nlohmann::json& j) const {
    j["labels"] = labels_;
    j["selected"] = selected_;
}

ViewPtr segmentedPicker(std::vector<std::string> labels, int selected, std::function<void(int)> onSelect) {
    return std::make_shared<SegmentedPickerView>(std::move(labels), selected, std::move(onSelect));
}

}  // namespace sivo::ui
