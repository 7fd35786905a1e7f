#include "platform/ui/TrailingFlowLayout.h"

#include <algorithm>
#include <limits>

namespace sivo {

TrailingFlowLayout::TrailingFlowLayout(std::vector<ui::ViewPtr> items, double spacing, double rowSpacing)
    : spacing_(spacing), rowSpacing_(rowSpacing) {
    children_ = std::move(items);
}

std::vector<TrailingFlowLayout::Row> TrailingFlowLayout::rows(const std::vector<Size>& sizes, double spacing,
                                                              double maxWidth) {
    std::vector<Row> rows;
    Row current;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const Size s = sizes[i];
        if (!current.indices.empty() && current.width + spacing + s.width > maxWidth) {
            rows.push_back(std::move(current));
            current = Row{{i}, s.width, s.height};
            continue;
        }
        current.width = current.indices.empty() ? s.width : current.width + spacing + s.width;
        current.height = std::max(current.height, s.height);
        current.indices.push_back(i);
    }
    if (!current.indices.empty()) rows.push_back(std::move(current));
    return rows;
}

Size TrailingFlowLayout::sizeThatFits(const std::vector<Row>& rows, double rowSpacing) {
    if (rows.empty()) return {};
    double width = 0, height = 0;
    for (const auto& row : rows) {
        width = std::max(width, row.width);
        height += row.height;
    }
    return {width, height + rowSpacing * static_cast<double>(rows.size() - 1)};
}

std::vector<Size> TrailingFlowLayout::idealSizes(ui::LayoutPass& pass) {
    std::vector<Size> sizes;
    for (auto& item : children_) sizes.push_back(item->measure({}, pass));
    return sizes;
}

Size TrailingFlowLayout::measure(const ui::Proposal& proposal, ui::LayoutPass& pass) {
    const double maxWidth = proposal.width.value_or(std::numeric_limits<double>::infinity());
    return sizeThatFits(rows(idealSizes(pass), spacing_, maxWidth), rowSpacing_);
}

void TrailingFlowLayout::place(const Rect& frame, ui::LayoutPass& pass) {
    frame_ = frame;
    const auto sizes = idealSizes(pass);
    double y = frame.minY();
    for (const auto& row : rows(sizes, spacing_, frame.width())) {
        double x = frame.maxX() - row.width;
        for (std::size_t i : row.indices) {
            const Size s = sizes[i];
            children_[i]->place(Rect(x, y + (row.height - s.height) * 0.5, s.width, s.height), pass);
            x += s.width + spacing_;
        }
        y += row.height + rowSpacing_;
    }
}

ui::ViewPtr trailingFlow(std::vector<ui::ViewPtr> items, double spacing, double rowSpacing) {
    return std::make_shared<TrailingFlowLayout>(std::move(items), spacing, rowSpacing);
}

}  // namespace sivo
