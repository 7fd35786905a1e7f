#pragma once

#include <rime_api.h>

#include <cstddef>

// Entries of the engine's interface table, read only when the table's data_size
// says the table is long enough to hold them: an older engine hands out a shorter
// table, and its memory simply ends before the entries it does not know.
namespace sivo::rime_table {

// Entries that newer engines append after the last one of the installed header,
// in their published order. Only the positions matter here.
struct NewerEntries {
    void* get_state_label_abbreviated;
    void* set_input;
    void* get_shared_data_dir_s;
    void* get_user_data_dir_s;
    void* get_prebuilt_data_dir_s;
    void* get_staging_dir_s;
    void* get_sync_dir_s;
    Bool (*highlight_candidate)(RimeSessionId session_id, size_t index);
    Bool (*highlight_candidate_on_current_page)(RimeSessionId session_id, size_t index);
    Bool (*change_page)(RimeSessionId session_id, Bool backward);
};

// The table as a newer engine lays it out.
struct ExtendedApi {
    RimeApi base;
    NewerEntries newer;
};
static_assert(offsetof(ExtendedApi, newer) == offsetof(RimeApi, delete_candidate_on_current_page) + sizeof(void*),
              "newer entries follow the last entry of the installed header");

// Whether a table holds `size` bytes at `offset` (data_size counts the bytes after itself).
inline bool covers(const RimeApi* api, std::size_t offset, std::size_t size) {
    if (!api || api->data_size < 0) return false;
    return offset + size <= sizeof(api->data_size) + static_cast<std::size_t>(api->data_size);
}

}  // namespace sivo::rime_table

// The entry `name` of `api`, or null when the table is too short for it or the entry is empty.
#define SIVO_RIME_ENTRY(api, name) \
    (::sivo::rime_table::covers((api), offsetof(RimeApi, name), sizeof(RimeApi::name)) ? (api)->name : nullptr)

// The same for an entry that only newer engines have.
#define SIVO_RIME_NEWER_ENTRY(api, name)                                                                             \
    (::sivo::rime_table::covers(                                                                                     \
         (api), offsetof(::sivo::rime_table::ExtendedApi, newer) + offsetof(::sivo::rime_table::NewerEntries, name), \
         sizeof(::sivo::rime_table::NewerEntries::name))                                                             \
         ? reinterpret_cast<const ::sivo::rime_table::ExtendedApi*>(api)->newer.name                                 \
         : nullptr)
