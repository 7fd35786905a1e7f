#include "engine/RimeSession.h"

#include <rime/composition.h>
#include <rime/context.h>
#include <rime/service.h>

#include <cstring>

#include "engine/RimeApiEntry.h"
#include "engine/RimeMenuFallback.h"
#include "platform/base/Text.h"

namespace sivo {

RimeSession::RimeSession(RimeApi* api, RimeSessionId id, std::weak_ptr<const int> generation)
    : api_(api), id_(id), generation_(std::move(generation)) {}

RimeApi* RimeSession::live() const { return generation_.expired() ? nullptr : api_; }

bool RimeSession::canUseEngineClasses() const { return api_ == rime_get_api(); }

bool RimeSession::isValid() const {
    auto find = SIVO_RIME_ENTRY(live(), find_session);
    return find && find(id_) != 0;
}

bool RimeSession::processKey(std::int32_t keycode, std::int32_t modifiers) {
    auto process = SIVO_RIME_ENTRY(live(), process_key);
    return process && process(id_, keycode, modifiers) != 0;
}

std::string RimeSession::input() const {
    auto get = SIVO_RIME_ENTRY(live(), get_input);
    if (!get) return {};
    const char* text = get(id_);
    return text ? text::decodeUtf8Lossy(text) : std::string();
}

std::optional<std::string> RimeSession::takeCommit() {
    RimeApi* api = live();
    auto get = SIVO_RIME_ENTRY(api, get_commit);
    if (!get) return std::nullopt;
    RIME_STRUCT(RimeCommit, commit);
    if (!get(id_, &commit)) return std::nullopt;
    std::optional<std::string> text;
    if (commit.text) text = text::decodeUtf8Lossy(commit.text);
    if (auto release = SIVO_RIME_ENTRY(api, free_commit)) release(&commit);
    return text;
}

std::optional<RimeContextSnapshot> RimeSession::snapshot() const {
    RimeApi* api = live();
    auto get = SIVO_RIME_ENTRY(api, get_context);
    if (!get) return std::nullopt;
    RIME_STRUCT(RimeContext, context);
    if (!get(id_, &context)) return std::nullopt;
    auto snapshot = RimeContextSnapshot::fromEngine(context);
    if (auto release = SIVO_RIME_ENTRY(api, free_context)) release(&context);
    return snapshot;
}

std::optional<RimeContextSnapshot> RimeSession::composition() const {
    if (!live() || !canUseEngineClasses()) return snapshot();
    auto session = rime::Service::instance().GetSession(id_);
    rime::Context* context = session ? session->context() : nullptr;
    if (!context || !context->IsComposing()) return std::nullopt;
    const rime::Preedit preedit = context->GetPreedit();
    // As the context reports it: an empty preedit is no composition.
    if (preedit.text.empty()) return std::nullopt;
    return RimeContextSnapshot::fromComposition(preedit.text, static_cast<std::int64_t>(preedit.caret_pos),
                                                static_cast<std::int64_t>(preedit.sel_start));
}

bool RimeSession::selectCandidateOnCurrentPage(std::int64_t index) {
    if (index < 0) return false;
    auto select = SIVO_RIME_ENTRY(live(), select_candidate_on_current_page);
    return select && select(id_, static_cast<size_t>(index)) != 0;
}

bool RimeSession::selectCandidateAt(std::int64_t index) {
    if (index < 0) return false;
    auto select = SIVO_RIME_ENTRY(live(), select_candidate);
    return select && select(id_, static_cast<size_t>(index)) != 0;
}

bool RimeSession::highlightCandidateOnCurrentPage(std::int64_t index) {
    if (index < 0) return false;
    RimeApi* api = live();
    if (!api) return false;
    if (auto highlight = SIVO_RIME_NEWER_ENTRY(api, highlight_candidate_on_current_page))
        return highlight(id_, static_cast<size_t>(index)) != 0;
    if (!canUseEngineClasses()) return false;
    return rime_menu_fallback::highlightOnCurrentPage(id_, static_cast<std::size_t>(index));
}

std::vector<RimeCandidateItem> RimeSession::candidates(std::int64_t limit) const {
    std::vector<RimeCandidateItem> items;
    if (limit <= 0) return items;
    RimeApi* api = live();
    auto begin = SIVO_RIME_ENTRY(api, candidate_list_begin);
    if (!begin) return items;
    RimeCandidateListIterator iterator;
    std::memset(&iterator, 0, sizeof iterator);
    if (!begin(id_, &iterator)) return items;
    auto next = SIVO_RIME_ENTRY(api, candidate_list_next);
    while (next && static_cast<std::int64_t>(items.size()) < limit && next(&iterator))
        items.push_back(RimeCandidateItem::fromEngine(iterator.candidate));
    if (auto end = SIVO_RIME_ENTRY(api, candidate_list_end)) end(&iterator);
    return items;
}

bool RimeSession::changePage(bool backward) {
    RimeApi* api = live();
    if (!api) return false;
    if (auto change = SIVO_RIME_NEWER_ENTRY(api, change_page)) return change(id_, backward ? 1 : 0) != 0;
    if (!canUseEngineClasses()) return false;
    return rime_menu_fallback::changePage(id_, backward);
}

bool RimeSession::option(const std::string& name) const {
    auto get = SIVO_RIME_ENTRY(live(), get_option);
    return get && get(id_, name.c_str()) != 0;
}

std::optional<std::string> RimeSession::currentSchemaId() const {
    auto get = SIVO_RIME_ENTRY(live(), get_current_schema);
    if (!get) return std::nullopt;
    char buffer[256] = {};
    if (!get(id_, buffer, sizeof buffer)) return std::nullopt;
    return text::decodeUtf8Lossy(std::string_view(buffer, strnlen(buffer, sizeof buffer)));
}

void RimeSession::clearComposition() {
    if (auto clear = SIVO_RIME_ENTRY(live(), clear_composition)) clear(id_);
}

void RimeSession::warmUp() {
    if (!input().empty()) return;
    if (processKey('a', 0)) clearComposition();
}

void RimeSession::close() {
    if (auto destroy = SIVO_RIME_ENTRY(live(), destroy_session)) destroy(id_);
}

}  // namespace sivo
