#include "platform/ibus/IBusCandidateTable.h"

#include <algorithm>
#include <string>

namespace sivo::ibus {

IBusLookupTable* IBusCandidateTable::make(const imk::CandidateListClient::Page& page) {
    const auto shown = static_cast<guint>(page.candidates.size());
    const guint size = std::max<guint>({static_cast<guint>(std::max<imk::Index>(page.pageSize, 0)), shown, 1});
    IBusLookupTable* table = ibus_lookup_table_new(size, 0, TRUE, FALSE);
    const guint before = page.hasPreviousPage ? size : 0;
    for (guint i = 0; i < before; ++i) ibus_lookup_table_append_candidate(table, ibus_text_new_from_static_string(""));
    for (const auto& candidate : page.candidates) {
        const std::string text = candidate.comment.empty() ? candidate.text : candidate.text + " " + candidate.comment;
        ibus_lookup_table_append_candidate(table, ibus_text_new_from_string(text.c_str()));
        ibus_lookup_table_append_label(table, ibus_text_new_from_string(candidate.label.c_str()));
    }
    if (page.hasNextPage) ibus_lookup_table_append_candidate(table, ibus_text_new_from_static_string(""));
    const auto highlighted = std::clamp<imk::Index>(page.highlighted, 0, std::max<imk::Index>(shown, 1) - 1);
    ibus_lookup_table_set_cursor_pos(table, before + static_cast<guint>(highlighted));
    return table;
}

}  // namespace sivo::ibus
