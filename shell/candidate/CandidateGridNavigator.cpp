#include "shell/candidate/CandidateGridNavigator.h"

#include <algorithm>

#include "platform/base/Text.h"
#include "platform/imk/KeyCodes.h"

namespace sivo {

namespace keyCode = imk::keyCode;

void CandidateGridNavigator::toggle() {
    expanded_ = !expanded_;
    highlight_.reset();
}

void CandidateGridNavigator::reset() {
    expanded_ = false;
    highlight_.reset();
    last_.reset();
}

void CandidateGridNavigator::expandAt(RimeSession& session, const RimeContextSnapshot& snapshot, std::int64_t global) {
    segmentInput_ = session.input();
    segmentStart_ = snapshot.selectionStartUtf16Offset;
    expanded_ = true;
    highlight_ = global;
    last_.reset();
}

std::optional<CandidateScrollData> CandidateGridNavigator::refresh(
    RimeSession& session, const RimeContextSnapshot& snapshot,
    const std::function<std::int64_t()>& preferencePageSize) {
    if (expanded_)
        last_ = candidateScrollData(session, snapshot, preferencePageSize());
    else
        last_.reset();
    return last_;
}

CandidateScrollData CandidateGridNavigator::candidateScrollData(RimeSession& session,
                                                                const RimeContextSnapshot& snapshot,
                                                                std::int64_t preferencePageSize) {
    const std::string input = session.input();
    if (input != segmentInput_ || snapshot.selectionStartUtf16Offset != segmentStart_) {
        segmentInput_ = input;
        segmentStart_ = snapshot.selectionStartUtf16Offset;
        highlight_.reset();
        last_.reset();
    }
    const std::int64_t columns = CandidateScrollData::columnsFor(snapshot, preferencePageSize);
    std::int64_t highlight = highlight_.value_or(columns * snapshot.pageNumber + snapshot.highlightedIndex);

    // Eight rows past the highlight, so the next moves find their rows loaded.
    std::int64_t rowsToLoad = highlight + 8;
    if (last_ && !last_->rows.empty() && !last_->rows.back().empty()) {
        const std::int64_t lastLoaded = last_->rows.back().back().globalIndex;
        const std::int64_t probe = std::min(highlight, lastLoaded);
        rowsToLoad = last_->rowIndexContaining(probe).value_or(highlight) + 8;
    }
    const std::int64_t limit = columns * (rowsToLoad + 2);
    auto candidates = session.candidates(limit + 1);
    const bool hasMore = static_cast<std::int64_t>(candidates.size()) > limit;
    if (hasMore) candidates.resize(static_cast<std::size_t>(limit));
    auto rows = CandidateScrollData::pack(candidates, columns, CandidateTheme());

    std::int64_t currentRow = 0;
    if (!rows.empty()) {
        const std::int64_t last = rows.back().empty() ? 0 : rows.back().back().globalIndex;
        highlight = std::clamp<std::int64_t>(highlight, 0, last);
        highlight_ = highlight;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const bool holds = std::any_of(rows[r].begin(), rows[r].end(),
                                           [&](const auto& item) { return item.globalIndex == highlight; });
            if (holds) {
                currentRow = static_cast<std::int64_t>(r);
                break;
            }
        }
    } else {
        highlight_ = 0;
        highlight = 0;
    }
    CandidateScrollData data;
    data.rows = std::move(rows);
    data.currentRow = currentRow;
    data.highlightedGlobal = highlight;
    data.columns = columns;
    data.hasMore = hasMore;
    return data;
}

CandidateGridNavigator::KeyResult CandidateGridNavigator::handleCandidateScrollKey(const imk::Event& event,
                                                                                   RimeSession& session) {
    using Kind = KeyResult::Kind;
    if (event.modifierFlags & (imk::flags::shift | imk::flags::control | imk::flags::option | imk::flags::command))
        return {};
    const bool expanded = expanded_;
    // The collapsed window takes only Tab, Left and Right; other keys need no snapshot.
    if (!expanded && event.keyCode != keyCode::tab && event.keyCode != keyCode::leftArrow &&
        event.keyCode != keyCode::rightArrow)
        return {};
    const auto snapshot = session.snapshot();
    if (!snapshot || snapshot->candidates.empty()) return {};

    const KeyResult refreshed{Kind::refresh, std::nullopt};
    auto select = [](std::optional<std::int64_t> global) { return KeyResult{Kind::select, global}; };

    switch (event.keyCode) {
        case keyCode::tab: toggle(); return refreshed;
        case keyCode::leftArrow:
        case keyCode::rightArrow: {
            const std::int64_t step = event.keyCode == keyCode::leftArrow ? -1 : 1;
            if (expanded)
                moveScrollHighlight(step);
            else
                moveCapsuleHighlight(step, session, *snapshot);
            return refreshed;
        }
        case keyCode::downArrow:
            if (!expanded) return {};
            moveScrollHighlightRows(1);
            return refreshed;
        case keyCode::upArrow: {
            if (!expanded) return {};
            const bool atTop = !last_ || !moveScrollHighlightRows(-1);
            if (atTop) {
                expanded_ = false;
                highlight_.reset();
            }
            return refreshed;
        }
        case keyCode::space:
            if (!expanded) return {};
            if (!last_) return select(std::nullopt);
            return select(last_->highlightedGlobal);
        default: break;
    }
    if (!expanded) return {};
    const std::u32string chars = text::toCodePoints(event.charactersIgnoringModifiers);
    if (chars.empty() || chars[0] > 0x7F) return {};
    const char32_t c = chars[0];
    if (c == U'=') {
        moveScrollHighlightRows(1);
        return refreshed;
    }
    if (c == U'-') {
        moveScrollHighlightRows(-1);
        return refreshed;
    }
    if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z')) {
        if (!last_) return select(std::nullopt);
        return select(last_->globalIndexForLetter(c));
    }
    if (c >= U'0' && c <= U'9') {
        if (!last_) return select(std::nullopt);
        return select(last_->globalIndexForDigit(static_cast<std::int64_t>(c - U'0')));
    }
    return {};
}

bool CandidateGridNavigator::moveScrollHighlight(std::int64_t step) {
    if (!last_ || last_->rows.empty() || last_->rows.back().empty()) return false;
    const auto& grid = *last_;
    const std::int64_t last = grid.rows.back().back().globalIndex;
    // One past the loaded items loads the next stretch on the following refresh.
    const std::int64_t upper = step > 0 && grid.hasMore ? last + 1 : last;
    highlight_ = std::clamp<std::int64_t>(grid.highlightedGlobal + step, 0, upper);
    return true;
}

bool CandidateGridNavigator::moveScrollHighlightRows(std::int64_t rows) {
    if (!last_) return false;
    const auto& grid = *last_;
    auto target = grid.neighbor(grid.highlightedGlobal, rows);
    if (!target && rows > 0 && grid.hasMore && !grid.rows.empty() && !grid.rows.back().empty())
        target = grid.rows.back().back().globalIndex + 1;
    if (!target) return false;
    highlight_ = *target;
    return true;
}

void CandidateGridNavigator::moveCapsuleHighlight(std::int64_t step, RimeSession& session,
                                                  const RimeContextSnapshot& snapshot) {
    const std::int64_t i = snapshot.highlightedIndex + step;
    const auto count = static_cast<std::int64_t>(snapshot.candidates.size());
    if (i >= 0 && i < count) {
        session.highlightCandidateOnCurrentPage(i);
    } else if (i < 0) {
        if (snapshot.pageNumber == 0) return;
        session.changePage(true);
        auto turned = session.snapshot();
        if (!turned) return;
        session.highlightCandidateOnCurrentPage(
            turned->candidates.empty() ? 0 : static_cast<std::int64_t>(turned->candidates.size()) - 1);
    } else {
        if (snapshot.isLastPage) return;
        session.changePage(false);
        session.highlightCandidateOnCurrentPage(0);
    }
}

}  // namespace sivo
