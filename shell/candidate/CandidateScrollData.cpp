#include "shell/candidate/CandidateScrollData.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/TextLayout.h"
#include "shell/candidate/CandidateFont.h"
#include "shell/candidate/CandidateTextCache.h"
#include "shell/candidate/CandidateTheme.h"

namespace sivo {

const std::array<std::string, 3>& CandidateScrollData::letterRows() {
    static const std::array<std::string, 3> rows{"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    return rows;
}

std::int64_t CandidateScrollData::span(const RimeCandidateItem& candidate, const CandidateTheme& theme) {
    // Measured as the grid view draws it, from the same laid-out text.
    double width =
        CandidateTextCache::layout(candidate.text, CandidateFont::font(theme.candidateFontSize))->size().width;
    if (candidate.comment && !candidate.comment->empty())
        width +=
            theme.scrollLabelGap +
            CandidateTextCache::layout(*candidate.comment, CandidateFont::font(theme.commentFontSize))->size().width;
    const double unit = theme.scrollCellUnit();
    // Half a point of slack, so a text exactly one unit wide takes one cell.
    const auto cells = static_cast<std::int64_t>(std::ceil((width - 0.5) / unit));
    return std::max<std::int64_t>(cells, 1);
}

std::vector<std::vector<CandidateScrollItem>> CandidateScrollData::pack(
    const std::vector<RimeCandidateItem>& candidates, std::int64_t columns, const CandidateTheme& theme) {
    const std::int64_t limit = std::max<std::int64_t>(columns, 1);
    std::vector<std::vector<CandidateScrollItem>> rows;
    std::vector<CandidateScrollItem> row;
    std::int64_t used = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const std::int64_t s = columns > 0 ? std::min(span(candidates[i], theme), limit) : 1;
        if (used + s > columns && !row.empty()) {
            rows.push_back(std::move(row));
            row.clear();
            used = 0;
        }
        row.push_back({static_cast<std::int64_t>(i), candidates[i], s});
        used += s;
    }
    if (!row.empty()) rows.push_back(std::move(row));
    return rows;
}

std::int64_t CandidateScrollData::columnsFor(const RimeContextSnapshot& snapshot, std::int64_t preferencePageSize) {
    const auto onPage = static_cast<std::int64_t>(snapshot.candidates.size());
    if (!snapshot.isLastPage) return onPage;
    const std::int64_t pageSize = snapshot.pageSize > 0 ? snapshot.pageSize : preferencePageSize;
    return std::max(onPage, pageSize);
}

std::optional<std::string> CandidateScrollData::keyLabel(std::int64_t row, std::int64_t index) const {
    const std::int64_t r = row - currentRow;
    if (index < 0) return std::nullopt;
    if (r == 0) return std::to_string(index + 1);
    if (r < 1 || r > 3) return std::nullopt;
    const std::string& keys = letterRows()[static_cast<std::size_t>(r - 1)];
    if (index >= static_cast<std::int64_t>(keys.size())) return std::nullopt;
    return std::string(1, keys[static_cast<std::size_t>(index)]);
}

std::optional<std::int64_t> CandidateScrollData::globalIndexForLetter(char32_t letter) const {
    if (letter >= U'a' && letter <= U'z') letter = letter - U'a' + U'A';
    if (letter > 0x7F) return std::nullopt;
    const auto& keys = letterRows();
    for (std::size_t j = 0; j < keys.size(); ++j) {
        const auto i = keys[j].find(static_cast<char>(letter));
        if (i == std::string::npos) continue;
        const std::int64_t target = currentRow + static_cast<std::int64_t>(j) + 1;
        if (target < 0 || target >= static_cast<std::int64_t>(rows.size())) return std::nullopt;
        const auto& row = rows[static_cast<std::size_t>(target)];
        if (i >= row.size()) return std::nullopt;
        return row[i].globalIndex;
    }
    return std::nullopt;
}

std::optional<std::int64_t> CandidateScrollData::globalIndexForDigit(std::int64_t digit) const {
    if (currentRow < 0 || currentRow >= static_cast<std::int64_t>(rows.size())) return std::nullopt;
    const auto& row = rows[static_cast<std::size_t>(currentRow)];
    if (digit < 1 || digit > static_cast<std::int64_t>(row.size())) return std::nullopt;
    return row[static_cast<std::size_t>(digit - 1)].globalIndex;
}

std::optional<std::int64_t> CandidateScrollData::rowIndexContaining(std::int64_t globalIndex) const {
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (const auto& item : rows[r])
            if (item.globalIndex == globalIndex) return static_cast<std::int64_t>(r);
    return std::nullopt;
}

std::optional<std::int64_t> CandidateScrollData::neighbor(std::int64_t globalIndex, std::int64_t rowDelta) const {
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto& row = rows[r];
        std::int64_t offset = 0;
        for (const auto& item : row) {
            if (item.globalIndex != globalIndex) {
                offset += item.span;
                continue;
            }
            const std::int64_t t = static_cast<std::int64_t>(r) + rowDelta;
            if (t < 0 || t >= static_cast<std::int64_t>(rows.size())) return std::nullopt;
            const auto& target = rows[static_cast<std::size_t>(t)];
            std::int64_t total = 0;
            for (const auto& other : target) {
                if (offset < total + other.span) return other.globalIndex;
                total += other.span;
            }
            return target.back().globalIndex;
        }
    }
    return std::nullopt;
}

}  // namespace sivo
