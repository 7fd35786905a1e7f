#include "support/FakeRimeApi.h"

#include <cstring>

namespace sivo::testing {
namespace {

FakeRimeApi* active = nullptr;

FakeRimeApi& fake() { return *active; }
void record(std::string call) { fake().calls.push_back(std::move(call)); }

std::vector<const char*> stringsOf(const RimeTraits* traits) {
    return {traits->shared_data_dir,
            traits->user_data_dir,
            traits->log_dir,
            traits->app_name,
            traits->distribution_name,
            traits->distribution_code_name,
            traits->distribution_version};
}

}  // namespace

FakeRimeApi* FakeRimeApi::current() { return active; }

FakeRimeApi::FakeRimeApi() {
    active = this;
    RimeApi& t = table.base;
    t.data_size = static_cast<int>(sizeof(rime_table::ExtendedApi) - sizeof(int));
    t.setup = [](RimeTraits* traits) {
        record("setup");
        fake().setupTraits = traits;
    };
    t.initialize = [](RimeTraits* traits) {
        record("initialize");
        fake().initializeTraits.push_back(traits);
        fake().initializeStrings.push_back(stringsOf(traits));
    };
    t.finalize = [] { record("finalize"); };
    t.start_maintenance = [](Bool full) -> Bool {
        record("start_maintenance(" + std::to_string(full) + ")");
        return 1;
    };
    t.join_maintenance_thread = [] { record("join_maintenance_thread"); };
    t.get_version = [] { return fake().version; };
    t.create_session = [] {
        record("create_session");
        return fake().nextSession;
    };
    t.find_session = [](RimeSessionId) -> Bool {
        record("find_session");
        return fake().findResult;
    };
    t.destroy_session = [](RimeSessionId) -> Bool {
        record("destroy_session");
        return 1;
    };
    t.process_key = [](RimeSessionId, int keycode, int mask) -> Bool {
        record("process_key(" + std::to_string(keycode) + "," + std::to_string(mask) + ")");
        return fake().processResult;
    };
    t.clear_composition = [](RimeSessionId) { record("clear_composition"); };
    t.get_commit = [](RimeSessionId, RimeCommit* commit) -> Bool {
        record("get_commit(" + std::to_string(commit->data_size) + ")");
        if (!fake().commit) return 0;
        commit->text = fake().commitTextIsNull ? nullptr : const_cast<char*>(fake().commit->c_str());
        return 1;
    };
    t.free_commit = [](RimeCommit*) -> Bool {
        ++fake().freedCommits;
        return 1;
    };
    t.get_context = [](RimeSessionId, RimeContext* context) -> Bool {
        record("get_context(" + std::to_string(context->data_size) + ")");
        if (!fake().contextResult) return 0;
        int size = context->data_size;
        *context = fake().context;
        context->data_size = size;
        return 1;
    };
    t.free_context = [](RimeContext*) -> Bool {
        ++fake().freedContexts;
        return 1;
    };
    t.get_option = [](RimeSessionId, const char* name) -> Bool { return std::strcmp(name, "ascii_mode") == 0; };
    t.get_current_schema = [](RimeSessionId, char* buffer, size_t size) -> Bool {
        record("get_current_schema(" + std::to_string(size) + ")");
        if (!fake().schemaBytes) return 0;
        std::memcpy(buffer, fake().schemaBytes->data(), std::min(size, fake().schemaBytes->size()));
        return 1;
    };
    t.get_input = [](RimeSessionId) -> const char* { return nullptr; };
    t.select_candidate = [](RimeSessionId, size_t index) -> Bool {
        record("select_candidate(" + std::to_string(index) + ")");
        return 1;
    };
    t.select_candidate_on_current_page = [](RimeSessionId, size_t index) -> Bool {
        record("select_candidate_on_current_page(" + std::to_string(index) + ")");
        return 1;
    };
    t.candidate_list_begin = [](RimeSessionId, RimeCandidateListIterator* iterator) -> Bool {
        record("candidate_list_begin");
        iterator->index = -1;
        return 1;
    };
    t.candidate_list_next = [](RimeCandidateListIterator* iterator) -> Bool {
        record("candidate_list_next");
        auto next = static_cast<std::size_t>(iterator->index + 1);
        if (next >= fake().list.size()) return 0;
        iterator->index = static_cast<int>(next);
        iterator->candidate = fake().list[next];
        return 1;
    };
    t.candidate_list_end = [](RimeCandidateListIterator*) { ++fake().endedIterators; };
    table.newer.highlight_candidate_on_current_page = [](RimeSessionId, size_t index) -> Bool {
        record("highlight_candidate_on_current_page(" + std::to_string(index) + ")");
        return 1;
    };
    table.newer.change_page = [](RimeSessionId, Bool backward) -> Bool {
        record("change_page(" + std::to_string(backward) + ")");
        return 1;
    };
}

FakeRimeApi::~FakeRimeApi() {
    if (active == this) active = nullptr;
}

std::unique_ptr<unsigned char[]> FakeRimeApi::shortCopy(std::size_t lengthInBytes) const {
    auto copy = std::make_unique<unsigned char[]>(lengthInBytes);
    std::memcpy(copy.get(), &table, lengthInBytes);
    reinterpret_cast<RimeApi*>(copy.get())->data_size = static_cast<int>(lengthInBytes - sizeof(int));
    return copy;
}

}  // namespace sivo::testing
