#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/base/Color.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/SelectableText.h"
#include "platform/ui/View.h"

namespace sivo::ui {

// How a text view sets its text. The default is one line at its natural width.
struct TextStyle {
    // Wraps to the width it is offered and keeps the text's line breaks.
    bool multiline = false;
    // 0: as many lines as it needs; otherwise the last line ends in an ellipsis.
    int lineLimit = 0;
    double lineSpacing = 0;
    // The user can select a stretch by dragging and copy it.
    bool selectable = false;
    // Wrapped lines centred in the view's width.
    bool centered = false;
};

// Text in a font and colour.
class TextView final : public View, public SelectableText {
public:
    TextView(std::string text, Font font, Color color, TextStyle style = {});
    const char* kind() const override { return "text"; }
    Size measure(const Proposal&, LayoutPass&) override;
    void place(const Rect& frame, LayoutPass& pass) override;
    void draw(Canvas& canvas) const override;
    std::optional<double> firstBaseline(Size, LayoutPass&) override;
    const View* hitTest(Point p) const override;
    bool isFlexibleWidth() const override { return style_.multiline; }
    const std::string& text() const { return text_; }
    const Font& font() const { return font_; }
    const TextStyle& style() const { return style_; }
    // The layout at the width the view was last measured or placed at.
    void collectTexts(std::vector<std::string>& texts) const override;
    const TextLayout& layout() const;
    // The byte offset nearest to a window point.
    std::size_t indexAt(Point p) const;
    bool isSelectable() const override { return style_.selectable; }
    const std::string& selectableText() const override { return text_; }
    std::size_t selectionIndexAt(Point p) const override { return indexAt(p); }
    // The selected bytes, while a selection lies in this view.
    const std::optional<std::pair<std::size_t, std::size_t>>& selection() const { return selection_; }

protected:
    void describe(nlohmann::json& j) const override;

private:
    const TextLayout& layoutFor(std::optional<double> width) const;
    std::string text_;
    Font font_;
    Color color_;
    TextStyle style_;
    std::optional<std::pair<std::size_t, std::size_t>> selection_;
    mutable std::unique_ptr<TextLayout> layout_;
    mutable std::optional<double> layoutWidth_;
};

ViewPtr text(std::string text, Font font, Color color = Color::primary());
ViewPtr text(std::string text, Font font, Color color, TextStyle style);

}  // namespace sivo::ui
