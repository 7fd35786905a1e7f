#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/candidate/CandidateScrollData.h"
#include "shell/candidate/CandidateTheme.h"

namespace sivo {
namespace {

std::string han(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "字";
    return s;
}

RimeCandidateItem item(std::string text, std::optional<std::string> comment = std::nullopt) {
    return {std::move(text), std::move(comment)};
}

// Rows of given spans, global indices counted from 0 across the rows.
CandidateScrollData grid(const std::vector<std::vector<std::int64_t>>& spans, std::int64_t currentRow = 0) {
    CandidateScrollData data;
    std::int64_t g = 0;
    for (const auto& row : spans) {
        std::vector<CandidateScrollItem> items;
        for (auto s : row) items.push_back({g++, item("x"), s});
        data.rows.push_back(items);
    }
    data.currentRow = currentRow;
    data.columns = 6;
    return data;
}

std::vector<std::vector<std::int64_t>> spansOf(const std::vector<std::vector<CandidateScrollItem>>& rows) {
    std::vector<std::vector<std::int64_t>> out;
    for (const auto& row : rows) {
        out.emplace_back();
        for (const auto& i : row) out.back().push_back(i.span);
    }
    return out;
}

TEST(CandidateScrollSpan, IsMeasuredInCellsOfTwoHanCharacters) {
    const CandidateTheme theme;
    const double unit = theme.scrollCellUnit();
    EXPECT_GT(unit, 20);
    EXPECT_EQ(unit, std::ceil(unit)) << "the unit is a whole point";
    struct Case {
        RimeCandidateItem candidate;
        std::int64_t span;
    } cases[] = {
        {item(han(2)), 1}, {item(han(3)), 2},  {item(han(4)), 2},
        {item(""), 1},     {item(han(14)), 7}, {item(han(2), ""), 1},  // an empty comment adds neither text nor gap
    };
    for (const auto& c : cases) EXPECT_EQ(CandidateScrollData::span(c.candidate, theme), c.span) << c.candidate.text;
    EXPECT_EQ(CandidateScrollData::span(item(han(2), "a"), theme), 2) << "a comment widens the candidate";
}

TEST(CandidateScrollPack, FillsRowsGreedilyInOrder) {
    const CandidateTheme theme;
    EXPECT_TRUE(CandidateScrollData::pack({}, 5, theme).empty());

    // Spans 2, 2, 2 in 5 columns: the third starts a new row because 4 + 2 > 5.
    auto rows = CandidateScrollData::pack({item(han(3)), item(han(3)), item(han(3))}, 5, theme);
    EXPECT_EQ(spansOf(rows), (std::vector<std::vector<std::int64_t>>{{2, 2}, {2}}));
    EXPECT_EQ(rows[1][0].globalIndex, 2);

    // A span of 7 in 5 columns is cut to 5 and sits alone; the next starts a new row.
    rows = CandidateScrollData::pack({item(han(2)), item(han(14)), item(han(2))}, 5, theme);
    EXPECT_EQ(spansOf(rows), (std::vector<std::vector<std::int64_t>>{{1}, {5}, {1}}));

    // No columns: every candidate alone with span 1.
    rows = CandidateScrollData::pack({item(han(6)), item(han(2))}, 0, theme);
    EXPECT_EQ(spansOf(rows), (std::vector<std::vector<std::int64_t>>{{1}, {1}}));

    // An item never jumps ahead of a smaller one behind it.
    rows = CandidateScrollData::pack({item(han(2)), item(han(2)), item(han(2)), item(han(6)), item(han(2))}, 5, theme);
    EXPECT_EQ(spansOf(rows), (std::vector<std::vector<std::int64_t>>{{1, 1, 1}, {3, 1}}));
    std::int64_t expected = 0;
    for (const auto& row : rows)
        for (const auto& i : row) EXPECT_EQ(i.globalIndex, expected++);
}

TEST(CandidateScrollKeys, LabelTheCurrentRowWithDigitsAndTheThreeBelowWithLetterRows) {
    const auto data =
        grid({{1, 1}, {1, 1}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1}, {1}, {1, 1, 1, 1, 1, 1, 1, 1}, {1}}, 2);
    struct Case {
        std::int64_t row, index;
        std::optional<std::string> label;
    } cases[] = {
        {2, 0, "1"},          {2, 9, "10"}, {3, 0, "Q"},
        {4, 0, "A"},          {5, 6, "M"},  {5, 7, std::nullopt},  // "ZXCVBNM" has 7 keys
        {1, 0, std::nullopt},                                      // above the current row
        {6, 0, std::nullopt},                                      // more than three below
    };
    for (const auto& c : cases) EXPECT_EQ(data.keyLabel(c.row, c.index), c.label) << c.row << "/" << c.index;
    EXPECT_EQ(CandidateScrollData::letterRows()[1], "ASDFGHJKL");
}

TEST(CandidateScrollKeys, LettersAndDigitsPickGlobalIndices) {
    // Rows: 0:[0,1] 1:[2,3] 2:[4,5,6] 3:[7,8] 4:[9]
    auto data = grid({{1, 1}, {1, 1}, {1, 1, 1}, {1, 1}, {1}}, 2);
    EXPECT_EQ(data.globalIndexForLetter(U'q'), 7);
    EXPECT_EQ(data.globalIndexForLetter(U'W'), 8);
    EXPECT_EQ(data.globalIndexForLetter(U'e'), std::nullopt) << "row 3 has two items";
    EXPECT_EQ(data.globalIndexForLetter(U'a'), 9) << "'a' picks the first item of row 4";
    EXPECT_EQ(data.globalIndexForLetter(U'z'), std::nullopt) << "there is no row 5";
    EXPECT_EQ(data.globalIndexForLetter(U'1'), std::nullopt);
    data.rows.pop_back();  // only 4 rows
    EXPECT_EQ(data.globalIndexForLetter(U'a'), std::nullopt);

    EXPECT_EQ(data.globalIndexForDigit(1), 4);
    EXPECT_EQ(data.globalIndexForDigit(3), 6);
    EXPECT_EQ(data.globalIndexForDigit(0), std::nullopt);
    EXPECT_EQ(data.globalIndexForDigit(4), std::nullopt);
    const auto twoItems = grid({{1, 1}}, 0);
    EXPECT_EQ(twoItems.globalIndexForDigit(3), std::nullopt);
    EXPECT_EQ(grid({{1}}, 5).globalIndexForDigit(1), std::nullopt) << "no current row";
}

TEST(CandidateScrollRows, NeighboursSitUnderTheSameCell) {
    // Row 0: spans 2, 2, 1 (the third item starts at cell 4); row 1: spans 2, 1, 1.
    const auto data = grid({{2, 2, 1}, {2, 1, 1}, {1}});
    EXPECT_EQ(data.neighbor(2, 1), 5) << "cell 4 lies past the next row: its last item";
    EXPECT_EQ(data.neighbor(1, 1), 4) << "cell 2 is covered by the span-1 item at cell 2";
    EXPECT_EQ(data.neighbor(0, 1), 3);
    EXPECT_EQ(data.neighbor(5, -1), 1) << "cell 3 lies inside the second item above";
    EXPECT_EQ(data.neighbor(4, 1), 6);
    EXPECT_EQ(data.neighbor(0, -1), std::nullopt);
    EXPECT_EQ(data.neighbor(2, -1), std::nullopt);
    EXPECT_EQ(data.neighbor(6, 1), std::nullopt);
    EXPECT_EQ(data.neighbor(42, 1), std::nullopt) << "no row holds 42";

    EXPECT_EQ(data.rowIndexContaining(4), 1);
    EXPECT_EQ(data.rowIndexContaining(6), 2);
    EXPECT_EQ(data.rowIndexContaining(7), std::nullopt);
}

// The grid's columns come from the page size the engine is using on its last page,
// not from the preference, which may already name a size still being deployed.
TEST(CandidateScrollColumns, FollowTheEnginesPageSize) {
    RimeContextSnapshot snapshot;
    snapshot.candidates = {item("a"), item("b"), item("c")};
    struct Case {
        bool lastPage;
        std::int64_t enginePageSize, preference, columns;
    } cases[] = {
        {true, 6, 6, 6},   // a short last page of three: the page size
        {true, 6, 9, 6},   // preference changed, engine not yet redeployed
        {true, 0, 9, 9},   // an engine that does not say: the preference
        {true, 2, 2, 3},   // never fewer than the candidates shown
        {false, 6, 9, 3},  // a full page shows its size
    };
    for (const auto& c : cases) {
        snapshot.isLastPage = c.lastPage;
        snapshot.pageSize = c.enginePageSize;
        EXPECT_EQ(CandidateScrollData::columnsFor(snapshot, c.preference), c.columns)
            << c.lastPage << " " << c.enginePageSize << " " << c.preference;
    }
}

}  // namespace
}  // namespace sivo
