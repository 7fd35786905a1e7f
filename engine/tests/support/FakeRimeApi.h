#pragma once

#include <rime_api.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/RimeApiEntry.h"

namespace sivo::testing {

// A scripted engine table that records every call, for what the real engine
// cannot be made to do (missing entries, short tables, odd records). One at a time.
struct FakeRimeApi {
    // The table laid out as a newer engine's, every entry filled.
    rime_table::ExtendedApi table{};

    std::vector<std::string> calls;  // "setup", "start_maintenance(1)", ...
    RimeTraits* setupTraits = nullptr;
    std::vector<RimeTraits*> initializeTraits;
    std::vector<std::vector<const char*>> initializeStrings;  // the string pointers at each initialize

    RimeSessionId nextSession = 7;
    Bool findResult = 1;
    Bool processResult = 1;
    std::optional<std::string> commit;  // nullopt: get_commit returns false
    bool commitTextIsNull = false;
    bool contextResult = true;
    RimeContext context{};                   // what get_context copies out (after data_size)
    std::vector<RimeCandidate> list;         // what the candidate iterator walks
    std::optional<std::string> schemaBytes;  // copied into the buffer; nullopt: returns false
    const char* version = "9.9.9";
    int freedContexts = 0;
    int freedCommits = 0;
    int endedIterators = 0;

    FakeRimeApi();
    ~FakeRimeApi();
    RimeApi* api() { return &table.base; }
    static FakeRimeApi* current();

    // The table cut to its first `lengthInBytes` bytes with data_size to match, in a
    // heap block of exactly that length, so a read past its end is caught.
    std::unique_ptr<unsigned char[]> shortCopy(std::size_t lengthInBytes) const;
};

}  // namespace sivo::testing
