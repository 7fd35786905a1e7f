#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/Color.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/View.h"

namespace sivo::ui {

enum class TextFieldStyle { plain, roundedBorder };

// Where the editing of the focused field stands; the hosting view keeps it (byte
// offsets into the field's text, the input method's marked text at the caret, and
// how far the text is scrolled to keep the caret in sight).
struct FieldEditing {
    std::string path;
    std::size_t anchor = 0;
    std::size_t caret = 0;
    std::string marked;
    double scroll = 0;
    std::size_t selectionStart() const { return std::min(anchor, caret); }
    std::size_t selectionEnd() const { return std::max(anchor, caret); }
    bool hasSelection() const { return anchor != caret; }
};

// One line of editable text bound to a value: `text` is what the owner holds and
// `onChange` hands it every edit (the owner rebuilds the tree with the new value).
// Clicks, drags, the arrows with Shift, Home/End, Ctrl+A/C/X/V and the input
// method's marked text are worked by the hosting view, which keeps the focus. Tabs
// and line breaks a paste brings are kept in the value and shown as spaces.
class TextFieldView final : public View {
public:
    using OnChange = std::function<void(const std::string&)>;
    TextFieldView(std::string text, std::string placeholder, OnChange onChange, TextFieldStyle style, Font font);
    const char* kind() const override { return "textField"; }
    Size measure(const Proposal& proposal, LayoutPass& pass) override;
    void place(const Rect& frame, LayoutPass& pass) override;
    void draw(Canvas& canvas) const override;
    std::optional<double> firstBaseline(Size size, LayoutPass& pass) override;
    const View* hitTest(Point p) const override;
    bool isFlexibleWidth() const override { return true; }
    void collectTexts(std::vector<std::string>& texts) const override;

    const std::string& text() const { return text_; }
    const std::string& placeholder() const { return placeholder_; }
    void change(const std::string& text) const {
        if (onChange_) onChange_(text);
    }
    // The byte offset of the text nearest to a window point.
    std::size_t indexAt(Point p) const;
    // Where the caret is drawn (window coordinates), while the field has the focus.
    std::optional<Rect> caretRect() const;
    bool isFocused() const { return editing_.has_value(); }

    static constexpr double kIdealWidth = 120;

protected:
    void describe(nlohmann::json& j) const override;

private:
    Rect textRect() const;
    // The text as drawn: marked text at the caret, tabs and line breaks as spaces.
    std::string shown() const;
    const TextLayout& layout() const;
    double caretOffset(std::size_t index) const;

    std::string text_;
    std::string placeholder_;
    OnChange onChange_;
    TextFieldStyle style_;
    Font font_;
    std::optional<FieldEditing> editing_;
    mutable std::unique_ptr<TextLayout> layout_;
};

ViewPtr textField(std::string text, std::string placeholder, TextFieldView::OnChange onChange,
                  TextFieldStyle style = TextFieldStyle::plain, Font font = Font::system(13));

}  // namespace sivo::ui
