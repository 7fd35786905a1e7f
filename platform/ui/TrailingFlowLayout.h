#pragma once

#include <cstddef>
#include <vector>

#include "platform/ui/View.h"

namespace sivo {

// Items in rows that wrap at the offered width, each row ending at the trailing
// edge, items left to right in their order and centred vertically in their row.
// Every item takes its ideal size.
class TrailingFlowLayout final : public ui::View {
public:
    struct Row {
        std::vector<std::size_t> indices;
        double width = 0;
        double height = 0;
        bool operator==(const Row&) const = default;
    };

    TrailingFlowLayout(std::vector<ui::ViewPtr> items, double spacing, double rowSpacing);
    const char* kind() const override { return "trailingFlow"; }

    // A row closes only when the next item would make it wider than `maxWidth`; an
    // item wider on its own stays alone in its row.
    static std::vector<Row> rows(const std::vector<Size>& sizes, double spacing, double maxWidth);
    // The widest row, and the rows' heights with the gaps between them.
    static Size sizeThatFits(const std::vector<Row>& rows, double rowSpacing);

    Size measure(const ui::Proposal& proposal, ui::LayoutPass& pass) override;
    void place(const Rect& frame, ui::LayoutPass& pass) override;

    double spacing() const { return spacing_; }
    double rowSpacing() const { return rowSpacing_; }

private:
    std::vector<Size> idealSizes(ui::LayoutPass& pass);
    double spacing_;
    double rowSpacing_;
};

ui::ViewPtr trailingFlow(std::vector<ui::ViewPtr> items, double spacing, double rowSpacing);

}  // namespace sivo
