#include "shell/selection/LookupCardView.h"

#include "platform/base/Text.h"
#include "shell/chrome/GlassChrome.h"

namespace sivo::selection {

bool LookupCardView::wide() const {
    const std::string& bodyText = state.kind == LookupCardState::Kind::loading ? std::string() : state.text;
    return text::graphemeCount(source) > kNarrowCharacters || text::graphemeCount(bodyText) > kNarrowCharacters ||
           bodyText.find('\n') != std::string::npos;
}

ui::ViewPtr LookupCardView::body() const {
    ui::TextStyle oneLine;
    oneLine.multiline = true;
    oneLine.lineLimit = 1;
    auto sourceLine = ui::text(source, Font::system(11), Color::secondary(), oneLine);

    ui::TextStyle wrapped;
    wrapped.multiline = true;
    const Font bodyFont = Font::system(13);
    ui::ViewPtr bodyLine;
    switch (state.kind) {
        case LookupCardState::Kind::loading:
            bodyLine = ui::text(kLoadingText, bodyFont, Color::secondary(), wrapped);
            break;
        case LookupCardState::Kind::result: bodyLine = ui::text(state.text, bodyFont, Color::primary(), wrapped); break;
        case LookupCardState::Kind::failure:
            bodyLine = ui::text(state.text, bodyFont, theme.failureAccent, wrapped);
            break;
    }

    auto content = ui::padding(ui::vstack({std::move(sourceLine), std::move(bodyLine)}, ui::HAlign::leading, kSpacing),
                               EdgeInsets::symmetric(kHorizontalPadding, kVerticalPadding));
    if (wide())
        content =
            ui::frame(std::move(content), ui::FrameSpec::fixed(kWideWidth, std::nullopt, ui::Alignment::leading()));

    CapsuleBloomModifier capsule;
    capsule.shown = bloom && bloom->bloomed();
    capsule.retracting = bloom && bloom->retracting();
    capsule.anchor = BloomAnchor::center;
    capsule.ballDiameter = kBallDiameter;
    capsule.glassVariant = theme.glassVariant;
    capsule.glassTint = theme.glassTint;
    capsule.cornerRadius = kCornerRadius;
    capsule.morphsHeight = true;
    capsule.overshootSlack = 16;
    return ui::padding(capsule.apply(std::move(content)), EdgeInsets::all(theme.panelMargin));
}

}  // namespace sivo::selection
