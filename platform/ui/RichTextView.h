#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/graphics/RichTextLayout.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/SelectableText.h"
#include "platform/ui/View.h"

namespace sivo::ui {

// Rich text wrapped to the width it is offered. Selectable like plain text; the
// pointer turns into a hand over a link, and a click on one (without dragging)
// hands its target to `openLink`.
class RichTextView final : public View, public SelectableText, public CursorSource {
public:
    using OpenLink = std::function<void(const std::string& target)>;
    RichTextView(RichText text, bool selectable, OpenLink openLink);
    const char* kind() const override { return "richText"; }
    Size measure(const Proposal& p, LayoutPass& pass) override;
    void place(const Rect& frame, LayoutPass& pass) override;
    void draw(Canvas& canvas) const override;
    std::optional<double> firstBaseline(Size size, LayoutPass& pass) override;
    const View* hitTest(Point p) const override;
    bool isFlexibleWidth() const override { return true; }
    void collectTexts(std::vector<std::string>& texts) const override;

    bool isSelectable() const override { return selectable_; }
    const std::string& selectableText() const override { return plain_; }
    std::size_t selectionIndexAt(Point p) const override;
    bool tapAt(Point p) const override;
    std::optional<Cursor> cursorAt(Point p) const override;

    // The link under a window point.
    std::optional<std::string> linkAt(Point p) const;
    // The layout at the width the view was last measured or placed at.
    const RichTextLayout& layout() const;
    const std::optional<std::pair<std::size_t, std::size_t>>& selection() const { return selection_; }

protected:
    void describe(nlohmann::json& j) const override;

private:
    const RichTextLayout& layoutFor(std::optional<double> width) const;
    RichText text_;
    std::string plain_;
    bool selectable_;
    bool hasLinks_ = false;
    OpenLink openLink_;
    std::optional<std::pair<std::size_t, std::size_t>> selection_;
    mutable std::unique_ptr<RichTextLayout> layout_;
};

ViewPtr richText(RichText text, bool selectable = true, RichTextView::OpenLink openLink = nullptr);

}  // namespace sivo::ui
