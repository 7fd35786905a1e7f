#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/Animation.h"
#include "platform/ui/ViewKit.h"
#include "shell/candidate/CandidatePage.h"
#include "shell/candidate/CandidateScrollData.h"
#include "shell/candidate/CandidateStageActions.h"
#include "shell/candidate/CandidateTheme.h"

// The views inside the candidate window: the stage's root content, which shows the
// row strip of the current page or the expanded grid, and the labels of the two buds.
// They keep no state of their own: every refresh builds them anew from their inputs;
// the highlight capsule glides between candidates through the hosting view's
// animation state.
namespace sivo {

// The side of a bud at rest: the candidate size's default line height plus the
// paddings.
double candidateBudSide(const CandidateTheme& theme);

// The highlight's glide: response 0.25 s, damping fraction 0.85.
const Animation& candidateHighlightAnimation();

struct CandidateRowStrip {
    CandidatePage page;
    CandidateTheme theme;
    // onSelect, onPageUp and onPageDown.
    std::shared_ptr<const CandidateStageActions> actions;
    ui::ViewPtr body() const;
};

struct CandidateScrollGrid {
    CandidateScrollData data;
    CandidateTheme theme;
    // onSelectGlobal, and onToggleScroll for the collapse chevron.
    std::shared_ptr<const CandidateStageActions> actions;
    ui::ViewPtr body() const;

    static constexpr std::int64_t maxShownRows = 8;
    // The first row shown for `rowCount` rows and the current row.
    static std::int64_t firstShownRow(std::int64_t rowCount, std::int64_t currentRow);
    // The width of a cell of `span` grid cells.
    static double cellWidth(std::int64_t span, const CandidateTheme& theme);
};

struct CandidateStageContent {
    CandidatePage page;
    std::optional<CandidateScrollData> scroll;
    CandidateTheme theme;
    std::shared_ptr<const CandidateStageActions> actions;
    ui::ViewPtr body() const;
};

struct TipLabel {
    std::string tip;
    CandidateTheme theme;
    ui::ViewPtr body() const;
};

struct ExpandBudLabel {
    CandidateTheme theme;
    ui::ViewPtr body() const;
};

}  // namespace sivo
