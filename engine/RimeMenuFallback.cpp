#include "engine/RimeMenuFallback.h"

#include <rime/composition.h>
#include <rime/context.h>
#include <rime/menu.h>
#include <rime/schema.h>
#include <rime/segmentation.h>
#include <rime/service.h>

#include <algorithm>

namespace sivo::rime_menu_fallback {
namespace {

// The session's context with a menu to work on, and its page size.
struct MenuAccess {
    rime::an<rime::Session> session;  // keeps the context alive while we use it
    rime::Segment* segment = nullptr;
    std::size_t pageSize = 0;
};

MenuAccess access(RimeSessionId id) {
    MenuAccess result;
    result.session = rime::Service::instance().GetSession(id);
    if (!result.session) return result;
    rime::Context* context = result.session->context();
    if (!context || !context->HasMenu()) return result;
    rime::Schema* schema = result.session->schema();
    int pageSize = schema ? schema->page_size() : 0;
    result.pageSize = pageSize > 0 ? static_cast<std::size_t>(pageSize) : 5;
    result.segment = &context->composition().back();
    return result;
}

}  // namespace

bool highlightOnCurrentPage(RimeSessionId id, std::size_t index) {
    MenuAccess menu = access(id);
    if (!menu.segment || index >= menu.pageSize) return false;
    rime::Segment& segment = *menu.segment;
    std::size_t target = segment.selected_index / menu.pageSize * menu.pageSize + index;
    if (segment.menu->Prepare(target + 1) <= target) return false;  // no candidate there
    if (segment.selected_index == target) return false;
    segment.selected_index = target;
    return true;
}

bool changePage(RimeSessionId id, bool backward) {
    MenuAccess menu = access(id);
    if (!menu.segment) return false;
    rime::Segment& segment = *menu.segment;
    std::size_t current = segment.selected_index;
    std::size_t page = current / menu.pageSize;
    if (backward) {
        if (page == 0) return false;
        segment.selected_index = current - menu.pageSize;
    } else {
        std::size_t nextPageStart = (page + 1) * menu.pageSize;
        std::size_t available = segment.menu->Prepare(current + menu.pageSize + 1);
        if (available <= nextPageStart) return false;
        segment.selected_index = std::min(current + menu.pageSize, available - 1);
    }
    // As the engine's own paging keys do: lets "paging" key bindings apply.
    segment.tags.insert("paging");
    return true;
}

}  // namespace sivo::rime_menu_fallback
