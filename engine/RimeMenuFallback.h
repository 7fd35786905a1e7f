#pragma once

#include <rime_api.h>

#include <cstddef>

// Highlighting and paging through the engine's own session classes, for engines
// whose interface table has no entries for them (librime before 1.9). Both work
// on the last segment's menu of the session's composition, as those entries do.
namespace sivo::rime_menu_fallback {

// Highlights candidate `index` of the current page; true when the highlight moved.
bool highlightOnCurrentPage(RimeSessionId id, std::size_t index);

// Moves the highlight one page forward or back, keeping its place on the page
// (forward onto a shorter last page: its last candidate); true when the page changed.
bool changePage(RimeSessionId id, bool backward);

}  // namespace sivo::rime_menu_fallback
