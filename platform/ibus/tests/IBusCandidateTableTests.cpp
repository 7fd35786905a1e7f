#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ibus/IBusCandidateTable.h"

namespace sivo::ibus {
namespace {

using Page = imk::CandidateListClient::Page;

// What a panel draws from a table, computed as IBus's panels do: the page holding
// the cursor, and page buttons from the pages around it.
struct Shown {
    std::vector<std::string> candidates;  // "label.text"
    guint highlighted = 0;                // within the page
    bool previous = false, next = false;
    bool operator==(const Shown&) const = default;
};

Shown panelOf(IBusLookupTable* table) {
    const guint size = ibus_lookup_table_get_page_size(table);
    const guint count = ibus_lookup_table_get_number_of_candidates(table);
    const guint cursor = ibus_lookup_table_get_cursor_pos(table);
    const guint page = cursor / size;
    const guint pages = (count + size - 1) / size;
    Shown out;
    for (guint i = page * size; i < std::min(count, (page + 1) * size); ++i) {
        IBusText* label = ibus_lookup_table_get_label(table, i - page * size);
        out.candidates.push_back(std::string(label ? ibus_text_get_text(label) : "?") + "." +
                                 ibus_text_get_text(ibus_lookup_table_get_candidate(table, i)));
    }
    out.highlighted = cursor - page * size;
    out.previous = !ibus_lookup_table_is_round(table) && page > 0;
    out.next = !ibus_lookup_table_is_round(table) && page + 1 < pages;
    return out;
}

TEST(IBusCandidateTable, APanelShowsThePageWithItsPageButtons) {
    const std::vector<imk::CandidateListClient::Candidate> three = {
        {"1", "你", ""}, {"2", "呢", ""}, {"3", "尼", "ni2"}};
    const std::vector<std::string> shown = {"1.你", "2.呢", "3.尼 ni2"};
    struct Case {
        const char* name;
        Page page;
        Shown expected;
    };
    const Case cases[] = {
        {"the only page", {three, 1, false, false, 5}, {shown, 1, false, false}},
        {"the first of several", {three, 0, false, true, 3}, {shown, 0, false, true}},
        {"one in the middle", {three, 2, true, true, 3}, {shown, 2, true, true}},
        {"a short last page", {three, 0, true, false, 5}, {shown, 0, true, false}},
        {"a page size the engine did not say", {three, 2, true, true, 0}, {shown, 2, true, true}},
        {"a highlight past the page stays on it", {three, 7, false, false, 5}, {shown, 2, false, false}},
    };
    for (const auto& c : cases) {
        IBusLookupTable* table = IBusCandidateTable::make(c.page);
        g_object_ref_sink(table);
        EXPECT_EQ(panelOf(table), c.expected) << c.name;
        g_object_unref(table);
    }
}

}  // namespace
}  // namespace sivo::ibus
