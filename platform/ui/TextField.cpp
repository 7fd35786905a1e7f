#include "platform/ui/TextField.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/graphics/Path.h"
#include "platform/ui/HostingView.h"

namespace sivo::ui {

namespace {

constexpr double kBorderedPaddingH = 6;
constexpr double kBorderedPaddingV = 3;
constexpr double kRadius = 5;

}  // namespace

TextFieldView::TextFieldView(std::string text, std::string placeholder, OnChange onChange, TextFieldStyle style,
                             Font font)
    : text_(std::move(text)),
      placeholder_(std::move(placeholder)),
      onChange_(std::move(onChange)),
      style_(style),
      font_(std::move(font)) {}

Size TextFieldView::measure(const Proposal& proposal, LayoutPass&) {
    const double line = TextLayout::lineHeight(font_);
    const double height = style_ == TextFieldStyle::roundedBorder ? line + 2 * kBorderedPaddingV : line + 2;
    return {proposal.width.value_or(kIdealWidth), height};
}

std::optional<double> TextFieldView::firstBaseline(Size size, LayoutPass&) {
    const auto probe = TextLayout::cached(" ", font_, {});
    return (size.height - probe->size().height) / 2 + probe->baseline();
}

Rect TextFieldView::textRect() const {
    const double inset = style_ == TextFieldStyle::roundedBorder ? kBorderedPaddingH : 0;
    return frame_.insetBy(inset, 0);
}

void TextFieldView::place(const Rect& frame, LayoutPass& pass) {
    frame_ = frame;
    layout_.reset();
    editing_.reset();
    FieldEditing* editing = pass.host ? pass.host->editingFor(path_) : nullptr;
    if (!editing) return;
    // The value may have changed under the caret (the owner refused or rewrote it).
    editing->anchor = std::min(editing->anchor, text_.size());
    editing->caret = std::min(editing->caret, text_.size());
    editing_ = *editing;
    // Scroll so the caret (after any marked text) stays inside the field.
    const double width = textRect().width();
    const double x = caretOffset(editing->caret + editing->marked.size());
    double scroll = editing->scroll;
    if (x - scroll > width - 1) scroll = x - width + 1;
    if (x < scroll) scroll = x;
    scroll = std::clamp(scroll, 0.0, std::max(0.0, layout().size().width - width + 1));
    editing->scroll = editing_->scroll = scroll;
}

std::string TextFieldView::shown() const {
    std::string s = text_;
    if (editing_ && !editing_->marked.empty()) s.insert(editing_->caret, editing_->marked);
    // One byte for one byte, so offsets into the value stay offsets into the layout.
    std::replace_if(
        s.begin(), s.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
    return s;
}

const TextLayout& TextFieldView::layout() const {
    if (!layout_) layout_ = std::make_unique<TextLayout>(shown(), font_);
    return *layout_;
}

double TextFieldView::caretOffset(std::size_t index) const {
    if (index == 0) return 0;
    const auto rects = layout().rangeRects(0, index);
    return rects.empty() ? 0 : rects.back().maxX();
}

std::size_t TextFieldView::indexAt(Point p) const {
    const Rect r = textRect();
    const double scroll = editing_ ? editing_->scroll : 0;
    std::size_t i = layout().indexAt({p.x - r.minX() + scroll, layout().size().height / 2});
    if (editing_ && !editing_->marked.empty() && i > editing_->caret)
        i = i >= editing_->caret + editing_->marked.size() ? i - editing_->marked.size() : editing_->caret;
    return std::min(i, text_.size());
}

std::optional<Rect> TextFieldView::caretRect() const {
    if (!editing_) return std::nullopt;
    const Rect r = textRect();
    const double top = r.minY() + (r.height() - layout().size().height) / 2;
    const double x = r.minX() - editing_->scroll + caretOffset(editing_->caret + editing_->marked.size());
    return Rect(x, top, 1, layout().size().height);
}

void TextFieldView::draw(Canvas& canvas) const {
    if (style_ == TextFieldStyle::roundedBorder) {
        const Path box = Path::roundedRect(frame_.insetBy(0.5, 0.5), kRadius);
        canvas.fill(box, Color::dynamic({1, 1, 1, 1}, {1, 1, 1, 0.08}));
        canvas.stroke(box, editing_ ? Color::accent().opacity(0.8) : Color::dynamic({0, 0, 0, 0.2}, {1, 1, 1, 0.2}),
                      editing_ ? 1.5 : 1);
    }
    const Rect r = textRect();
    canvas.save();
    canvas.clip(Path::rect(frame_));
    const bool empty = text_.empty() && !(editing_ && !editing_->marked.empty());
    if (empty) {
        // The same placeholder in every frame: laid out once.
        const auto hint = TextLayout::cached(placeholder_, font_, {});
        canvas.drawText(*hint, {r.minX(), r.minY() + (r.height() - hint->size().height) / 2}, Color::tertiary());
    } else {
        const TextLayout& l = layout();
        const Point origin{r.minX() - (editing_ ? editing_->scroll : 0), r.minY() + (r.height() - l.size().height) / 2};
        if (editing_ && editing_->hasSelection() && editing_->marked.empty()) {
            for (const Rect& s : l.rangeRects(editing_->selectionStart(), editing_->selectionEnd()))
                canvas.fill(Path::rect(s.offsetBy(origin.x, origin.y)), Color::accent().opacity(0.3));
        }
        canvas.drawText(l, origin, Color::primary());
        if (editing_ && !editing_->marked.empty()) {
            // The composition is underlined until the input method commits it.
            for (const Rect& m : l.rangeRects(editing_->caret, editing_->caret + editing_->marked.size()))
                canvas.fill(Path::rect(Rect(origin.x + m.minX(), origin.y + m.maxY() - 1.5, m.width(), 1)),
                            Color::primary());
        }
    }
    if (editing_ && !editing_->hasSelection()) {
        if (auto caret = caretRect()) canvas.fill(Path::rect(*caret), Color::accent());
    }
    canvas.restore();
}

const View* TextFieldView::hitTest(Point p) const { return frame_.contains(p) ? this : nullptr; }

void TextFieldView::collectTexts(std::vector<std::string>& texts) const {
    texts.push_back(text_.empty() ? placeholder_ : text_);
}

void TextFieldView::describe(nlohmann::json& j) const {
    j["text"] = text_;
    j["placeholder"] = placeholder_;
    j["style"] = style_ == TextFieldStyle::roundedBorder ? "roundedBorder" : "plain";
    if (editing_) {
        j["focused"] = true;
        j["selection"] = {editing_->selectionStart(), editing_->selectionEnd()};
        if (!editing_->marked.empty()) j["marked"] = editing_->marked;
    }
}

ViewPtr textField(std::string text, std::string placeholder, TextFieldView::OnChange onChange, TextFieldStyle style,
                  Font font) {
    return std::make_shared<TextFieldView>(std::move(text), std::move(placeholder), std::move(onChange), style,
                                           std::move(font));
}

}  // namespace sivo::ui
