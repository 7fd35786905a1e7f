#include "shell/settings/SectionPage.h"

#include <limits>

#include "platform/ui/ViewKit.h"

namespace sivo {

using namespace ui;

namespace {

FrameSpec fillWidth(Alignment alignment = Alignment::topLeading()) {
    FrameSpec f;
    f.maxWidth = std::numeric_limits<double>::infinity();
    f.alignment = alignment;
    return f;
}

}  // namespace

ViewPtr SectionPage::body(const SettingsTheme& theme) const {
    const TextStyle wrapping{true};
    std::vector<ViewPtr> column;
    column.push_back(padding(frame(text(subtitle, theme.captionFont, Color::secondary(), wrapping), fillWidth()),
                             EdgeInsets{theme.subtitleTop, 0, 0, 0}));
    ViewPtr inner = padding(vstack({content ? content : spacer()}, HAlign::leading, theme.contentSpacing),
                            EdgeInsets{theme.contentPaddingV, 0, theme.contentPaddingV, 0});
    FrameSpec fill = fillWidth();
    fill.maxHeight = std::numeric_limits<double>::infinity();
    column.push_back(frame(scrollView(frame(inner, fillWidth())), fill));
    if (footer) column.push_back(footer);
    FrameSpec page;
    page.maxWidth = page.maxHeight = std::numeric_limits<double>::infinity();
    page.alignment = Alignment::topLeading();
    return frame(padding(vstack(std::move(column), HAlign::leading, 0),
                         EdgeInsets{0, theme.pageMarginH, theme.pageMarginBottom, theme.pageMarginH}),
                 page);
}

ViewPtr GroupLabel::body(const SettingsTheme& theme) const {
    std::vector<ViewPtr> row{text(title, theme.calloutFont, Color::primary())};
    if (trailing) row.push_back(trailing);
    std::vector<ViewPtr> column{hstack(std::move(row), VAlign::center, 6)};
    if (!caption.empty()) column.push_back(text(caption, theme.captionFont, Color::secondary(), TextStyle{true}));
    return vstack(std::move(column), HAlign::leading, 2);
}

}  // namespace sivo
