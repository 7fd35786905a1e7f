#include "shell/candidate/CandidateViews.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/graphics/TextLayout.h"
#include "shell/candidate/CandidateFont.h"
#include "shell/candidate/CandidateTextCache.h"
#include "shell/candidate/CandidateTheme.h"

namespace sivo {

namespace {

double round3(double v) { return std::round(v * 1000) / 1000; }

ui::FrameSpec fixedWidth(double width, ui::Alignment alignment = ui::Alignment::center()) {
    ui::FrameSpec sizing;
    sizing.width = width;
    sizing.alignment = alignment;
    return sizing;
}

// A line of text whose layout comes from the cache; otherwise the kit's text view.
class CandidateTextView final : public ui::View {
public:
    CandidateTextView(std::string text, Font font, Color color)
        : text_(std::move(text)), font_(std::move(font)), color_(color) {}
    const char* kind() const override { return "text"; }
    Size measure(const ui::Proposal&, ui::LayoutPass&) override { return layout().size(); }
    void draw(Canvas& canvas) const override { canvas.drawText(layout(), frame_.origin, color_); }
    std::optional<double> firstBaseline(Size, ui::LayoutPass&) override { return layout().baseline(); }
    void collectTexts(std::vector<std::string>& texts) const override {
        if (!text_.empty()) texts.push_back(text_);
    }

protected:
    void describe(nlohmann::json& j) const override {
        j["text"] = text_;
        j["font"] = font_.description();
        j["baseline"] = round3(layout().baseline());
    }

private:
    const TextLayout& layout() const {
        if (!layout_) layout_ = CandidateTextCache::layout(text_, font_);
        return *layout_;
    }
    std::string text_;
    Font font_;
    Color color_;
    mutable std::shared_ptr<const TextLayout> layout_;
};

ui::ViewPtr cachedText(std::string text, const Font& font, Color color) {
    return std::make_shared<CandidateTextView>(std::move(text), font, color);
}

// Marks the label whose frame the highlight capsule takes.
class HighlightSourceView final : public ui::ModifierView {
public:
    explicit HighlightSourceView(ui::ViewPtr child) : ModifierView(std::move(child)) {}
    const char* kind() const override { return "highlightSource"; }
};

// Draws the highlight capsule behind its content at the frame of the marked label.
// The capsule's frame is animated state of the hosting view keyed on the highlight,
// so when the highlight passes to another label the capsule glides there; any other
// change of the frame (a new page, a new size) takes it at once.
class MatchedHighlightView final : public ui::ModifierView {
public:
    MatchedHighlightView(ui::ViewPtr child, Color fill, double key)
        : ModifierView(std::move(child)), fill_(fill), key_(key) {}
    const char* kind() const override { return "matchedHighlight"; }

    void place(const Rect& frame, ui::LayoutPass& pass) override {
        ModifierView::place(frame, pass);
        const auto sources = findAll("highlightSource");
        has_ = !sources.empty();
        if (!has_) return;
        const Rect target = sources.front()->frame();
        const Animation& a = candidateHighlightAnimation();
        const double x = pass.resolve(path_, "highlightX", {target.minX(), a, key_});
        const double y = pass.resolve(path_, "highlightY", {target.minY(), a, key_});
        const double w = pass.resolve(path_, "highlightWidth", {target.width(), a, key_});
        const double h = pass.resolve(path_, "highlightHeight", {target.height(), a, key_});
        capsule_ = Rect(x, y, std::max(0.0, w), std::max(0.0, h));
    }

    void draw(Canvas& canvas) const override {
        if (has_) canvas.fill(Path::capsule(capsule_), fill_);
        drawChildren(canvas);
    }

protected:
    void describe(nlohmann::json& j) const override {
        if (has_)
            j["highlight"] = {{"x", round3(capsule_.minX())},
                              {"y", round3(capsule_.minY())},
                              {"width", round3(capsule_.width())},
                              {"height", round3(capsule_.height())}};
    }

private:
    Color fill_;
    double key_;
    bool has_ = false;
    Rect capsule_;
};

// Moves its content by an offset without changing the space it takes.
class OffsetView final : public ui::ModifierView {
public:
    OffsetView(ui::ViewPtr child, Vector offset) : ModifierView(std::move(child)), offset_(offset) {}
    const char* kind() const override { return "offset"; }
    void place(const Rect& frame, ui::LayoutPass& pass) override {
        frame_ = frame;
        children_[0]->place(frame.offsetBy(offset_.dx, offset_.dy), pass);
    }

private:
    Vector offset_;
};

// One candidate: its label column, text and comment, in a padded capsule that takes
// taps. Private to these views.
struct CandidateItemLabel {
    std::string label;
    bool showsLabel = true;
    RimeCandidateItem candidate;
    bool highlighted = false;
    const CandidateTheme* theme = nullptr;
    std::optional<double> labelWidth;
    std::optional<double> cellWidth;
    bool inHighlightNamespace = false;
    std::function<void()> onTap;

    ui::ViewPtr body() const {
        const CandidateTheme& t = *theme;
        ui::ViewPtr labelText = cachedText(label, t.labelFont, highlighted ? Color::accent() : Color::secondary());
        if (labelWidth) labelText = ui::frame(labelText, fixedWidth(*labelWidth));
        labelText = ui::opacity(labelText, ui::Animated::fixed(showsLabel ? 1 : 0));
        std::vector<ui::ViewPtr> parts{
            labelText, cachedText(candidate.text, CandidateFont::font(t.candidateFontSize), Color::primary())};
        if (candidate.comment && !candidate.comment->empty())
            parts.push_back(cachedText(*candidate.comment, CandidateFont::font(t.commentFontSize), Color::secondary()));
        ui::ViewPtr v = ui::hstack(std::move(parts), ui::VAlign::firstTextBaseline, t.scrollLabelGap);
        v = ui::padding(v, EdgeInsets::symmetric(t.itemPaddingH, t.itemPaddingV));
        if (cellWidth) v = ui::frame(v, fixedWidth(*cellWidth, ui::Alignment::leading()));
        if (highlighted) {
            if (inHighlightNamespace)
                v = std::make_shared<HighlightSourceView>(v);
            else
                v = ui::background(v, ui::shape(ui::ShapeSpec::capsule(), Color::accent().opacity(t.highlightOpacity)));
        }
        auto action = onTap ? onTap : std::function<void()>([] {});
        return ui::onTap(v, action, ui::ShapeSpec::capsule());
    }
};

ui::ViewPtr pageArrow(const char* arrow, const CandidateTheme& theme, const std::function<void()>& action) {
    ui::ViewPtr v = cachedText(arrow, CandidateFont::font(theme.commentFontSize), Color::secondary());
    v = ui::padding(v, {theme.itemPaddingV, 3, theme.itemPaddingV, 3});
    return ui::onTap(v, action ? action : std::function<void()>([] {}));
}

}  // namespace

double candidateBudSide(const CandidateTheme& theme) {
    return TextLayout::lineHeight(Font::system(theme.candidateFontSize)) +
           2 * (theme.itemPaddingV + theme.panelPadding);
}

const Animation& candidateHighlightAnimation() {
    static const Animation animation = Animation::springResponse(0.25, 0.85, 0);
    return animation;
}

ui::ViewPtr CandidateRowStrip::body() const {
    std::vector<ui::ViewPtr> children;
    if (page.hasPreviousPage())
        children.push_back(pageArrow("\u2039", theme, [actions = actions] {
            if (actions && actions->onPageUp) actions->onPageUp();
        }));
    for (std::size_t i = 0; i < page.items.size(); ++i) {
        const auto position = static_cast<std::int64_t>(i);
        CandidateItemLabel label;
        label.label = page.items[i].label;
        label.showsLabel = true;
        label.candidate = page.items[i].candidate;
        label.highlighted = position == page.highlightedIndex;
        label.theme = &theme;
        label.labelWidth = theme.scrollLabelWidth;
        label.inHighlightNamespace = true;
        label.onTap = [actions = actions, position] {
            if (actions && actions->onSelect) actions->onSelect(position);
        };
        children.push_back(label.body());
    }
    if (page.hasNextPage())
        children.push_back(pageArrow("\u203A", theme, [actions = actions] {
            if (actions && actions->onPageDown) actions->onPageDown();
        }));
    ui::ViewPtr v = ui::hstack(std::move(children), ui::VAlign::center, theme.itemSpacing);
    v = ui::padding(v, EdgeInsets::all(theme.panelPadding));
    return std::make_shared<MatchedHighlightView>(v, Color::accent().opacity(theme.highlightOpacity),
                                                  static_cast<double>(page.highlightedIndex));
}

std::int64_t CandidateScrollGrid::firstShownRow(std::int64_t rowCount, std::int64_t currentRow) {
    return std::max<std::int64_t>(0, std::min(rowCount - maxShownRows, currentRow - 1));
}

double CandidateScrollGrid::cellWidth(std::int64_t span, const CandidateTheme& theme) {
    const double s = static_cast<double>(span);
    return s * (theme.scrollLabelWidth + theme.scrollLabelGap + theme.scrollCellUnit() + 2 * theme.itemPaddingH) +
           (s - 1) * theme.itemSpacing;
}

ui::ViewPtr CandidateScrollGrid::body() const {
    const auto n = static_cast<std::int64_t>(data.rows.size());
    const std::int64_t first = firstShownRow(n, data.currentRow);
    const std::int64_t end = std::min(first + maxShownRows, n);
    std::vector<ui::ViewPtr> rowViews;
    for (std::int64_t r = first; r < end; ++r) {
        const auto& row = data.rows[static_cast<std::size_t>(r)];
        std::vector<ui::ViewPtr> items;
        for (std::size_t i = 0; i < row.size(); ++i) {
            const auto& item = row[i];
            CandidateItemLabel label;
            if (auto key = data.keyLabel(r, static_cast<std::int64_t>(i))) {
                label.label = *key;
                label.showsLabel = true;
            } else {
                label.label = std::to_string(i + 1);
                label.showsLabel = false;
            }
            label.candidate = item.candidate;
            label.highlighted = item.globalIndex == data.highlightedGlobal;
            label.theme = &theme;
            label.labelWidth = theme.scrollLabelWidth;
            label.cellWidth = cellWidth(item.span, theme);
            label.inHighlightNamespace = true;
            label.onTap = [actions = actions, g = item.globalIndex] {
                if (actions && actions->onSelectGlobal) actions->onSelectGlobal(g);
            };
            items.push_back(label.body());
        }
        ui::ViewPtr rowView = ui::hstack(std::move(items), ui::VAlign::center, theme.itemSpacing);
        const Color band = r == data.currentRow ? Color::label().opacity(0.06) : Color::clear();
        rowViews.push_back(ui::background(rowView, ui::shape(ui::ShapeSpec::rounded(theme.itemPaddingH), band)));
    }
    ui::ViewPtr rows = ui::vstack(std::move(rowViews), ui::HAlign::leading, 0);
    ui::ViewPtr chevron = ui::symbol("chevron.up", 10, FontWeight::semibold, Color::secondary());
    chevron = ui::padding(chevron, {theme.itemPaddingV, 3, theme.itemPaddingV, 3});
    chevron = ui::onTap(chevron, [actions = actions] {
        if (actions && actions->onToggleScroll) actions->onToggleScroll();
    });
    chevron = std::make_shared<OffsetView>(chevron, Vector{-4, 6});
    ui::ViewPtr v = ui::hstack({rows, chevron}, ui::VAlign::top, theme.itemSpacing);
    v = ui::padding(v, EdgeInsets::all(theme.panelPadding));
    v = std::make_shared<MatchedHighlightView>(v, Color::accent().opacity(theme.highlightOpacity),
                                               static_cast<double>(data.highlightedGlobal));
    // One level deeper than the strip, so the two never share the capsule's state.
    return ui::zstack({v});
}

ui::ViewPtr CandidateStageContent::body() const {
    if (scroll) return CandidateScrollGrid{*scroll, theme, actions}.body();
    return CandidateRowStrip{page, theme, actions}.body();
}

ui::ViewPtr TipLabel::body() const {
    const double side = candidateBudSide(theme);
    ui::ViewPtr v = cachedText(tip, CandidateFont::font(theme.candidateFontSize), Color::primary());
    v = ui::padding(v, {0, theme.panelPadding, 0, theme.panelPadding});
    ui::FrameSpec sizing;
    sizing.minWidth = side;
    sizing.minHeight = side;
    return ui::frame(v, sizing);
}

ui::ViewPtr ExpandBudLabel::body() const {
    const double side = candidateBudSide(theme);
    ui::FrameSpec sizing;
    sizing.width = side;
    sizing.height = side;
    return ui::frame(ui::symbol("chevron.down", 14, FontWeight::semibold, Color::secondary()), sizing);
}

}  // namespace sivo
