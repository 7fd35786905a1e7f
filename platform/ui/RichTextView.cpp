#include "platform/ui/RichTextView.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/ui/HostingView.h"

namespace sivo::ui {

RichTextView::RichTextView(RichText text, bool selectable, OpenLink openLink)
    : text_(std::move(text)), plain_(text_.plainText()), selectable_(selectable), openLink_(std::move(openLink)) {
    for (const auto& p : text_.paragraphs)
        for (const auto& r : p.runs)
            if (!r.style.link.empty()) hasLinks_ = true;
}

const RichTextLayout& RichTextView::layoutFor(std::optional<double> width) const {
    if (layout_ && layout_->width() == width) return *layout_;
    // A container places the text at the width it measured: any width between the
    // widest line and the width the lines were wrapped at breaks them the same way,
    // so a long text is not laid out twice.
    if (layout_ && width && layout_->width() && *width <= *layout_->width() && layout_->size().width <= *width)
        return *layout_;
    layout_ = std::make_unique<RichTextLayout>(text_, width);
    return *layout_;
}

const RichTextLayout& RichTextView::layout() const { return layout_ ? *layout_ : layoutFor(std::nullopt); }

Size RichTextView::measure(const Proposal& p, LayoutPass&) {
    const Size s = layoutFor(p.width).size();
    if (p.width) return {std::min(s.width, *p.width), s.height};
    return s;
}

void RichTextView::place(const Rect& frame, LayoutPass& pass) {
    frame_ = frame;
    layoutFor(frame.width());
    selection_.reset();
    if (selectable_ && pass.host) selection_ = pass.host->selectionIn(path_);
}

void RichTextView::draw(Canvas& canvas) const {
    if (selection_ && selection_->second > selection_->first) {
        for (const Rect& r : layout().rangeRects(selection_->first, selection_->second))
            canvas.fill(Path::rect(r.offsetBy(frame_.minX(), frame_.minY())), Color::accent().opacity(0.3));
    }
    canvas.drawRichText(layout(), frame_.origin);
}

std::optional<double> RichTextView::firstBaseline(Size, LayoutPass&) { return layout().baseline(); }

const View* RichTextView::hitTest(Point p) const {
    return (selectable_ || hasLinks_) && frame_.contains(p) ? this : nullptr;
}

void RichTextView::collectTexts(std::vector<std::string>& texts) const {
    if (!plain_.empty()) texts.push_back(plain_);
}

std::size_t RichTextView::selectionIndexAt(Point p) const {
    return layout().indexAt({p.x - frame_.minX(), p.y - frame_.minY()});
}

std::optional<std::string> RichTextView::linkAt(Point p) const {
    if (!hasLinks_ || !frame_.contains(p)) return std::nullopt;
    return layout().linkAt({p.x - frame_.minX(), p.y - frame_.minY()});
}

bool RichTextView::tapAt(Point p) const {
    const auto link = linkAt(p);
    if (!link || !openLink_) return false;
    openLink_(*link);
    return true;
}

std::optional<Cursor> RichTextView::cursorAt(Point p) const {
    if (linkAt(p)) return Cursor::pointingHand;
    return std::nullopt;
}

void RichTextView::describe(nlohmann::json& j) const {
    const auto& l = layout();
    nlohmann::json paragraphs = nlohmann::json::array();
    const auto runs = l.placedRuns();
    for (std::size_t i = 0; i < text_.paragraphs.size(); ++i) {
        const auto& source = text_.paragraphs[i];
        const Rect& f = l.paragraphFrames()[i].frame;
        nlohmann::json pj = {
            {"x", detail::round3(f.minX())}, {"y", detail::round3(f.minY())}, {"height", detail::round3(f.height())}};
        if (!source.marker.empty()) pj["marker"] = source.marker;
        if (source.columnGroup >= 0) pj["columnGroup"] = source.columnGroup;
        nlohmann::json rj = nlohmann::json::array();
        for (const auto& r : runs) {
            if (r.paragraph != i || r.marker) continue;
            nlohmann::json one = {{"text", r.text}, {"font", RichTextLayout::describe(*r.style)}};
            if (!r.style->link.empty()) one["link"] = r.style->link;
            if (r.style->underline) one["underline"] = true;
            if (r.style->strikethrough) one["strikethrough"] = true;
            if (!r.rects.empty()) one["x"] = detail::round3(r.rects.front().minX());
            rj.push_back(std::move(one));
        }
        pj["runs"] = std::move(rj);
        paragraphs.push_back(std::move(pj));
    }
    j["paragraphs"] = std::move(paragraphs);
    j["lines"] = l.lineCount();
    if (selectable_) j["selectable"] = true;
}

ViewPtr richText(RichText text, bool selectable, RichTextView::OpenLink openLink) {
    return std::make_shared<RichTextView>(std::move(text), selectable, std::move(openLink));
}

}  // namespace sivo::ui
