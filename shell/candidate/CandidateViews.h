#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/RimeContextSnapshot.h"
#include "platform/graphics/Animation.h"
#include "platform/ui/ViewKit.h"
#include "shell/candidate/CandidateScrollData.h"
#include "shell/chrome/SivoTheme.h"

// The views inside the candidate window: the stage's root content, which shows the
// row strip of the current page or the expanded grid, and the labels of the two buds.
// They keep no state of their own: every refresh builds them anew from their inputs;
// the highlight capsule glides between candidates through the hosting view's
// animation state.
namespace sivo {

// The side of a bud at rest: the candidate size's default line height plus the
// paddings.
double candidateBudSide(const SivoTheme& theme);

// The highlight's glide: response 0.25 s, damping fraction 0.85.
const Animation& candidateHighlightAnimation();

struct CandidateRowStrip {
    RimeContextSnapshot snapshot;
    SivoTheme theme;
    std::function<void(std::int64_t)> onSelect;
    std::function<void()> onPageUp;
    std::function<void()> onPageDown;
    ui::ViewPtr body() const;
};

struct CandidateScrollGrid {
    CandidateScrollData data;
    SivoTheme theme;
    std::function<void(std::int64_t)> onSelectGlobal;
    std::function<void()> onCollapse;
    ui::ViewPtr body() const;

    static constexpr std::int64_t maxShownRows = 8;
    // The first row shown for `rowCount` rows and the current row.
    static std::int64_t firstShownRow(std::int64_t rowCount, std::int64_t currentRow);
    // The width of a cell of `span` grid cells.
    static double cellWidth(std::int64_t span, const SivoTheme& theme);
};

struct CandidateStageContent {
    RimeContextSnapshot snapshot;
    std::optional<CandidateScrollData> scroll;
    SivoTheme theme;
    std::function<void(std::int64_t)> onSelect;
    std::function<void()> onPageUp;
    std::function<void()> onPageDown;
    std::function<void(std::int64_t)> onSelectGlobal;
    std::function<void()> onToggleScroll;
    ui::ViewPtr body() const;
};

struct TipLabel {
    std::string tip;
    SivoTheme theme;
    ui::ViewPtr body() const;
};

struct ExpandBudLabel {
    SivoTheme theme;
    ui::ViewPtr body() const;
};

}  // namespace sivo
