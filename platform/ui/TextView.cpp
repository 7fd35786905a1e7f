#include "platform/ui/TextView.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/ui/HostingView.h"

namespace sivo::ui {

TextView::TextView(std::string text, Font font, Color color, TextStyle style)
    : text_(std::move(text)), font_(std::move(font)), color_(color), style_(style) {}

const TextLayout& TextView::layoutFor(std::optional<double> width) const {
    if (!style_.multiline) width.reset();
    if (layout_ && layoutWidth_ == width) return *layout_;
    // Placed at the width it measured: lines wrapped at a wider width that all fit
    // break the same way (centred lines would move, so they are laid out again).
    if (layout_ && width && layoutWidth_ && !style_.centered && *width <= *layoutWidth_ &&
        layout_->size().width <= *width)
        return *layout_;
    TextOptions options;
    if (style_.multiline) {
        options.multiline = true;
        options.wrapWidth = width;
        options.maxLines = style_.lineLimit;
        options.lineSpacing = style_.lineSpacing;
        options.centered = style_.centered;
    }
    layout_ = TextLayout::cached(text_, font_, options);
    layoutWidth_ = width;
    return *layout_;
}

const TextLayout& TextView::layout() const {
    if (layout_) return *layout_;
    return layoutFor(std::nullopt);
}

Size TextView::measure(const Proposal& p, LayoutPass&) {
    const Size s = layoutFor(p.width).size();
    // Centred lines are centred in the whole width offered.
    if (style_.multiline && style_.centered && p.width) return {*p.width, s.height};
    if (style_.multiline && p.width) return {std::min(s.width, *p.width), s.height};
    return s;
}

void TextView::place(const Rect& frame, LayoutPass& pass) {
    frame_ = frame;
    if (style_.multiline) layoutFor(frame.width());
    selection_.reset();
    if (style_.selectable && pass.host) selection_ = pass.host->selectionIn(path_);
}

void TextView::draw(Canvas& canvas) const {
    if (selection_ && selection_->second > selection_->first) {
        for (const Rect& r : layout().rangeRects(selection_->first, selection_->second))
            canvas.fill(Path::rect(r.offsetBy(frame_.minX(), frame_.minY())), Color::accent().opacity(0.3));
    }
    canvas.drawText(layout(), frame_.origin, color_);
}

std::optional<double> TextView::firstBaseline(Size, LayoutPass&) { return layout().baseline(); }

const View* TextView::hitTest(Point p) const { return style_.selectable && frame_.contains(p) ? this : nullptr; }

std::size_t TextView::indexAt(Point p) const { return layout().indexAt({p.x - frame_.minX(), p.y - frame_.minY()}); }

void TextView::collectTexts(std::vector<std::string>& texts) const {
    if (!text_.empty()) texts.push_back(text_);
    View::collectTexts(texts);
}

void TextView::describe(nlohmann::json& j) const {
    j["text"] = text_;
    j["font"] = font_.description();
    j["baseline"] = detail::round3(layout().baseline());
    if (style_.multiline) {
        j["lines"] = layout().lineCount();
        if (layout().isTruncated()) j["truncated"] = true;
    }
    if (style_.selectable) j["selectable"] = true;
}

ViewPtr text(std::string s, Font font, Color color) {
    return std::make_shared<TextView>(std::move(s), std::move(font), color);
}
ViewPtr text(std::string s, Font font, Color color, TextStyle style) {
    return std::make_shared<TextView>(std::move(s), std::move(font), color, style);
}

}  // namespace sivo::ui
