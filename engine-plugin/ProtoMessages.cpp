// Copies one aspect of an engine session into a message the caller builds.
// The engine's own classes are read directly; nothing here creates, resets or
// sends a message, and a session that is gone leaves the message untouched.

#include "ProtoMessages.h"

#include <rime/candidate.h>
#include <rime/composition.h>
#include <rime/config.h>
#include <rime/context.h>
#include <rime/menu.h>
#include <rime/schema.h>
#include <rime/service.h>

#include <memory>
#include <string>
#include <vector>

#include "rime_proto.capnp.h"

namespace {

using sivo::relay::Commit;
using sivo::relay::Context;
using sivo::relay::Status;

// Used when the session has no schema, as the engine's own context does.
constexpr int kDefaultPageSize = 5;

rime::an<rime::Session> findSession(unsigned long sessionId) { return rime::Service::instance().GetSession(sessionId); }

void fillComposition(const rime::Context& context, Context::Builder& message) {
    auto composition = message.getComposition();
    rime::Preedit preedit = context.GetPreedit();
    composition.setLength(static_cast<int32_t>(preedit.text.size()));
    composition.setPreedit(preedit.text);
    composition.setCursorPos(static_cast<int32_t>(preedit.caret_pos));
    composition.setSelStart(static_cast<int32_t>(preedit.sel_start));
    composition.setSelEnd(static_cast<int32_t>(preedit.sel_end));
    std::string preview = context.GetCommitText();
    if (!preview.empty()) {
        composition.setCommitTextPreview(preview);
    }
}

// The label of each slot on a page: the schema's alternative labels when it
// has enough of them, else its select keys, else the slot's number.
std::vector<std::string> pageLabels(const rime::Schema* schema, int pageSize, Context::Menu::Builder& menu) {
    std::vector<std::string> labels;
    if (!schema) {
        return labels;
    }
    const std::string& selectKeys = schema->select_keys();
    if (!selectKeys.empty()) {
        menu.setSelectKeys(selectKeys);
    }
    rime::an<rime::ConfigList> alternatives;
    if (rime::Config* config = schema->config()) {
        alternatives = config->GetList("menu/alternative_select_labels");
    }
    if (alternatives && alternatives->size() >= static_cast<size_t>(pageSize)) {
        auto selectLabels = menu.initSelectLabels(static_cast<unsigned>(pageSize));
        for (int i = 0; i < pageSize; ++i) {
            if (rime::an<rime::ConfigValue> value = alternatives->GetValueAt(i)) {
                selectLabels.set(i, value->str());
                labels.push_back(value->str());
            } else {
                // A slot without a usable label shows its number; skipping it would
                // hand every later slot its neighbour's label.
                labels.push_back(std::to_string(i + 1));
            }
        }
    } else {
        for (size_t i = 0; i < selectKeys.size() && labels.size() < static_cast<size_t>(pageSize); ++i) {
            labels.emplace_back(1, selectKeys[i]);
        }
    }
    return labels;
}

void fillMenu(const rime::Session& session, rime::Context& context, Context::Builder& message) {
    rime::Schema* schema = session.schema();
    const int pageSize = schema ? schema->page_size() : kDefaultPageSize;
    // A page size that is not positive cannot page anything; such a menu is
    // left out rather than divided by.
    if (pageSize <= 0 || context.composition().empty()) {
        return;
    }
    auto menu = message.getMenu();
    rime::Segment& segment = context.composition().back();
    if (!segment.menu) {
        return;
    }
    const int selectedIndex = static_cast<int>(segment.selected_index);
    const int pageNumber = selectedIndex / pageSize;
    if (pageNumber < 0) {
        return;
    }
    std::unique_ptr<rime::Page> page(segment.menu->CreatePage(pageSize, pageNumber));
    if (!page) {
        return;
    }
    menu.setPageSize(pageSize);
    menu.setPageNumber(pageNumber);
    menu.setIsLastPage(page->is_last_page);
    menu.setHighlightedCandidateIndex(selectedIndex - pageNumber * pageSize);

    std::vector<std::string> labels = pageLabels(schema, pageSize, menu);

    auto candidates = menu.initCandidates(static_cast<unsigned>(page->candidates.size()));
    for (size_t i = 0; i < page->candidates.size(); ++i) {
        const rime::an<rime::Candidate>& candidate = page->candidates[i];
        auto entry = candidates[static_cast<unsigned>(i)];
        entry.setText(candidate->text());
        std::string comment = candidate->comment();
        if (!comment.empty()) {
            entry.setComment(comment);
        }
        entry.setLabel(i < labels.size() ? labels[i] : std::to_string(i + 1));
    }
}

}  // namespace

void rime_commit_proto(unsigned long sessionId, void* builder) {
    rime::an<rime::Session> session = findSession(sessionId);
    if (!session) {
        return;
    }
    const std::string& text = session->commit_text();
    if (text.empty()) {
        return;
    }
    static_cast<Commit::Builder*>(builder)->setText(text);
    session->ResetCommitText();
}

void rime_context_proto(unsigned long sessionId, void* builder) {
    rime::an<rime::Session> session = findSession(sessionId);
    if (!session) {
        return;
    }
    rime::Context* context = session->context();
    if (!context) {
        return;
    }
    auto& message = *static_cast<Context::Builder*>(builder);
    message.setInput(context->input());
    message.setCaretPos(static_cast<int32_t>(context->caret_pos()));
    if (context->IsComposing()) {
        fillComposition(*context, message);
    }
    if (context->HasMenu()) {
        fillMenu(*session, *context, message);
    }
}

void rime_status_proto(unsigned long sessionId, void* builder) {
    rime::an<rime::Session> session = findSession(sessionId);
    if (!session) {
        return;
    }
    rime::Schema* schema = session->schema();
    rime::Context* context = session->context();
    if (!schema || !context) {
        return;
    }
    auto& message = *static_cast<Status::Builder*>(builder);
    message.setSchemaId(schema->schema_id());
    message.setSchemaName(schema->schema_name());
    message.setIsDisabled(rime::Service::instance().disabled());
    message.setIsComposing(context->IsComposing());
    message.setIsAsciiMode(context->get_option("ascii_mode"));
    message.setIsFullShape(context->get_option("full_shape"));
    message.setIsSimplified(context->get_option("simplification"));
    message.setIsTraditional(context->get_option("traditional"));
    message.setIsAsciiPunct(context->get_option("ascii_punct"));
}
