#include "platform/x11/X11Pasteboard.h"

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <cstring>

namespace sivo::x11 {

namespace {

constexpr double kAnswerSeconds = 1.0;
// Targets that say something about the selection rather than carry its data.
constexpr const char* kMetaTargets[] = {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE", "INCR"};
// The names plain text goes by besides UTF8_STRING.
constexpr const char* kTextTargets[] = {"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT", "text/plain"};

}  // namespace

X11Pasteboard::X11Pasteboard(X11Connection& connection) : x_(connection) {
    xcb_connection_t* c = x_.connection();
    window_ = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, x_.root(), -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    clipboard_ = x_.atom("CLIPBOARD");
    utf8_ = x_.atom("UTF8_STRING");
    targets_ = x_.atom("TARGETS");
    property_ = x_.atom("SIVO_PASTEBOARD");
    incr_ = x_.atom("INCR");
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (xfixes && xfixes->present) {
        std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
        xfixesEvent_ = xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
        xcb_xfixes_select_selection_input(c, window_, clipboard_,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    }
    listener_ = x_.addListener([this](const void* event) { handle(event); });
    x_.flush();
}

X11Pasteboard::~X11Pasteboard() {
    x_.removeListener(listener_);
    timeout_.cancel();
    xcb_destroy_window(x_.connection(), window_);
    x_.flush();
}

bool X11Pasteboard::owned() const { return owner_; }

void X11Pasteboard::own() {
    xcb_set_selection_owner(x_.connection(), window_, clipboard_, XCB_CURRENT_TIME);
    owner_ = true;
    x_.flush();
}

std::int64_t X11Pasteboard::clearContents() {
    items_.clear();
    own();
    return ++changeCount_;
}

void X11Pasteboard::writeObjects(std::vector<PasteboardItem> items) {
    if (items.empty()) return;
    if (!owned()) items_.clear();
    for (auto& item : items) items_.push_back(std::move(item));
    own();
    ++changeCount_;
    if (writeThrough_)
        if (auto text = string()) writeThrough_(*text);
}

void X11Pasteboard::setString(const std::string& text) {
    if (!owned()) items_.clear();
    if (items_.empty()) items_.emplace_back();
    items_.front().setString(text);
    own();
    ++changeCount_;
    if (writeThrough_) writeThrough_(text);
}

std::optional<std::string> X11Pasteboard::string() const {
    for (const auto& item : items_)
        if (auto text = item.string()) return text;
    return std::nullopt;
}

void X11Pasteboard::readString(std::function<void(std::optional<std::string>)> completion) {
    if (owned()) {
        completion(string());
        return;
    }
    ask(utf8_, [this, completion = std::move(completion)](std::optional<std::string> bytes, std::uint32_t) {
        if (bytes) items_ = {PasteboardItem::withString(*bytes)};
        completion(std::move(bytes));
    });
}

void X11Pasteboard::snapshot(std::function<void(std::vector<PasteboardItem>)> completion) {
    if (owned()) {
        std::vector<PasteboardItem> copies;
        for (const auto& item : items_) {
            PasteboardItem copy;
            for (const auto& type : item.types())
                if (auto bytes = item.data(type)) copy.setData(type, std::move(*bytes));
            copies.push_back(std::move(copy));
        }
        completion(std::move(copies));
        return;
    }
    auto done = std::make_shared<std::function<void(std::vector<PasteboardItem>)>>(std::move(completion));
    ask(targets_, [this, done](std::optional<std::string> bytes, std::uint32_t type) {
        std::vector<std::uint32_t> wanted;
        if (bytes && type == XCB_ATOM_ATOM) {
            const std::size_t count = bytes->size() / 4;
            bool text = false;
            for (std::size_t i = 0; i < count; ++i) {
                std::uint32_t target;
                std::memcpy(&target, bytes->data() + 4 * i, 4);
                const std::string name = typeOf(target);
                bool meta = false;
                for (const char* m : kMetaTargets) meta = meta || name == m;
                bool isText = false;
                for (const char* t : kTextTargets) isText = isText || name == t;
                // Plain text once, as UTF-8; the other names of it follow from that.
                if (meta || (isText && target != utf8_)) {
                    if (isText) text = true;
                    continue;
                }
                if (target == utf8_) text = true;
                else wanted.push_back(target);
            }
            if (text) wanted.insert(wanted.begin(), utf8_);
        }
        if (wanted.empty()) {
            (*done)({});
            return;
        }
        auto item = std::make_shared<PasteboardItem>();
        auto remaining = std::make_shared<std::size_t>(wanted.size());
        for (std::uint32_t target : wanted)
            ask(target, [this, item, remaining, done, target](std::optional<std::string> data, std::uint32_t) {
                if (data) item->setData(target == utf8_ ? std::string(pasteboard_type::string) : typeOf(target),
                                        std::move(*data));
                if (--*remaining == 0) {
                    if (item->types().empty()) (*done)({});
                    else (*done)({*item});
                }
            });
    });
}

void X11Pasteboard::restore(std::vector<PasteboardItem> snapshot) {
    clearContents();
    writeObjects(std::move(snapshot));
}

std::uint32_t X11Pasteboard::targetOf(const std::string& type) {
    return type == pasteboard_type::string ? utf8_ : x_.atom(type);
}

std::string X11Pasteboard::typeOf(std::uint32_t target) {
    xcb_connection_t* c = x_.connection();
    auto* reply = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, target), nullptr);
    if (!reply) return {};
    std::string name(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply));
    std::free(reply);
    return name;
}

void X11Pasteboard::ask(std::uint32_t target, std::function<void(std::optional<std::string>, std::uint32_t)> done) {
    requests_.push_back({target, std::move(done)});
    if (!waiting_) sendNext();
}

void X11Pasteboard::sendNext() {
    if (requests_.empty()) return;
    waiting_ = true;
    xcb_convert_selection(x_.connection(), window_, clipboard_, requests_.front().target, property_,
                          XCB_CURRENT_TIME);
    x_.flush();
    std::weak_ptr<bool> alive = alive_;
    timeout_ = MainLoop::main().postAfter(kAnswerSeconds, [this, alive] {
        if (alive.lock() && waiting_) finish(std::nullopt, XCB_NONE);
    });
}

void X11Pasteboard::finish(std::optional<std::string> bytes, std::uint32_t type) {
    timeout_.cancel();
    waiting_ = false;
    Request request = std::move(requests_.front());
    requests_.pop_front();
    request.done(std::move(bytes), type);
    if (!waiting_) sendNext();
}

void X11Pasteboard::handle(const void* e) {
    const auto* generic = static_cast<const xcb_generic_event_t*>(e);
    const std::uint8_t type = generic->response_type & 0x7f;
    xcb_connection_t* c = x_.connection();
    if (xfixesEvent_ && type == xfixesEvent_) {
        const auto* notify = static_cast<const xcb_xfixes_selection_notify_event_t*>(e);
        if (notify->selection != clipboard_ || notify->owner == window_) return;
        // Another owner (or none): what the program knew of the contents is gone.
        owner_ = false;
        items_.clear();
        ++changeCount_;
    } else if (type == XCB_SELECTION_CLEAR) {
        const auto* clear = static_cast<const xcb_selection_clear_event_t*>(e);
        if (clear->owner == window_ && clear->selection == clipboard_) owner_ = false;
    } else if (type == XCB_SELECTION_REQUEST) {
        const auto* request = static_cast<const xcb_selection_request_event_t*>(e);
        if (request->owner == window_) serve(request);
    } else if (type == XCB_SELECTION_NOTIFY) {
        const auto* notify = static_cast<const xcb_selection_notify_event_t*>(e);
        // A late answer to a request given up on is not the next one's.
        if (notify->requestor != window_ || !waiting_ || notify->target != requests_.front().target) return;
        if (notify->property == XCB_NONE) {
            finish(std::nullopt, XCB_NONE);
            return;
        }
        auto* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 1, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, 0x4000000), nullptr);
        if (!reply || reply->type == incr_) {
            std::free(reply);
            finish(std::nullopt, XCB_NONE);
            return;
        }
        const char* value = static_cast<const char*>(xcb_get_property_value(reply));
        const int length = xcb_get_property_value_length(reply);
        std::string bytes(value, value + length);
        const std::uint32_t valueType = reply->type;
        std::free(reply);
        finish(std::move(bytes), valueType);
    }
}

void X11Pasteboard::serve(const void* r) {
    const auto* request = static_cast<const xcb_selection_request_event_t*>(r);
    xcb_connection_t* c = x_.connection();
    // An old client may leave the property out: the target names it then.
    const std::uint32_t property = request->property ? request->property : request->target;
    bool answered = false;
    if (owner_ && request->selection == clipboard_ && !items_.empty()) {
        const PasteboardItem& item = items_.front();
        if (request->target == targets_) {
            std::vector<std::uint32_t> targets = {targets_};
            for (const auto& type : item.types()) {
                if (type == pasteboard_type::string)
                    for (const char* name : kTextTargets) targets.push_back(x_.atom(name));
                else
                    targets.push_back(targetOf(type));
            }
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_ATOM, 32,
                                targets.size(), targets.data());
            answered = true;
        } else {
            const std::string name = typeOf(request->target);
            bool isText = false;
            for (const char* t : kTextTargets) isText = isText || name == t;
            std::optional<std::string> bytes = item.data(isText ? std::string(pasteboard_type::string) : name);
            if (bytes) {
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, request->target, 8,
                                    bytes->size(), bytes->data());
                answered = true;
            }
        }
    }
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request->time;
    notify.requestor = request->requestor;
    notify.selection = request->selection;
    notify.target = request->target;
    notify.property = answered ? property : XCB_NONE;
    xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
    x_.flush();
}

}  // namespace sivo::x11
