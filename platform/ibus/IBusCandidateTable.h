#pragma once

#include <ibus.h>

#include "platform/imk/CandidateListClient.h"

namespace sivo::ibus {

// The candidate window's page as IBus's lookup table. A panel shows the page that
// holds the table's cursor and offers page buttons from the candidates around it,
// so the table carries one blank page before the shown one when there is a previous
// page, and one blank candidate after it when there is a next one.
class IBusCandidateTable {
public:
    // A new floating table (the engine's update call takes it).
    static IBusLookupTable* make(const imk::CandidateListClient::Page& page);
};

}  // namespace sivo::ibus
