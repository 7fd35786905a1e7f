#include "platform/atspi/ATSPIAccessibility.h"

#include <atspi/atspi.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Text.h"
#include "platform/desktop/AccessibilityTrust.h"
#include "platform/x11/X11Connection.h"

namespace sivo::atspi {

namespace {

using Clock = std::chrono::steady_clock;

struct Unref {
    void operator()(void* object) const {
        if (object) g_object_unref(object);
    }
};
template <class T>
using Owned = std::unique_ptr<T, Unref>;

// A reference to an accessible of another application (none for the system-wide
// element, or for an application not found yet).
struct Handle final : AXElementHandle {
    Owned<AtspiAccessible> object;
    std::int32_t pid = 0;
    bool systemWide = false;

    std::int32_t processIdentifier() const override { return pid; }
    bool isSystemWide() const override { return systemWide; }
    bool sameElement(const AXElementHandle& other) const override {
        const auto* handle = dynamic_cast<const Handle*>(&other);
        if (!handle) return false;
        if (systemWide || handle->systemWide) return systemWide == handle->systemWide;
        if (!object || !handle->object) return !object && !handle->object && pid == handle->pid;
        const AtspiObject* a = ATSPI_OBJECT(object.get());
        const AtspiObject* b = ATSPI_OBJECT(handle->object.get());
        if (a == b) return true;
        return a->app && b->app && std::string_view(a->app->bus_name) == b->app->bus_name &&
               std::string_view(a->path) == b->path;
    }
};

Handle* handleOf(const AXUIElement& element) { return dynamic_cast<Handle*>(element.handle()); }

AXUIElement reference(AtspiAccessible* object, std::int32_t pid) {
    auto handle = std::make_shared<Handle>();
    handle->object.reset(object);
    handle->pid = pid;
    return AXUIElement(std::move(handle));
}

bool contains(const GError* error, std::string_view what) {
    return error && error->message && std::string_view(error->message).find(what) != std::string_view::npos;
}

// Calls on one application, each waiting at most `seconds`. A failed call is told
// by how long it waited and what D-Bus said.
class Exchange {
public:
    explicit Exchange(double seconds) : seconds_(seconds > 0 ? seconds : Accessibility::kDefaultMessagingTimeout) {
        const int ms = static_cast<int>(std::clamp(std::lround(seconds_ * 1000), 1L, long(INT_MAX)));
        atspi_set_timeout(ms, ms);
    }

    void begin() { start_ = Clock::now(); }
    bool timedOut() const {
        return std::chrono::duration<double>(Clock::now() - start_).count() >= seconds_ * 0.8;
    }
    // What the failed call since begin() means; frees `error`.
    AXError failed(GError* error) const {
        AXError result = ax_error::failure;
        if (timedOut() || contains(error, "NoReply") || contains(error, "Did not receive a reply"))
            result = ax_error::cannotComplete;
        else if (contains(error, "ServiceUnknown") || contains(error, "not provided by any") ||
                 contains(error, "UnknownObject") || contains(error, "Unknown object") ||
                 contains(error, "does not exist"))
            result = ax_error::invalidUIElement;
        if (error) g_error_free(error);
        return result;
    }

private:
    double seconds_;
    Clock::time_point start_ = Clock::now();
};

AXError states(Exchange& exchange, AtspiAccessible* object, Owned<AtspiStateSet>& out) {
    exchange.begin();
    out.reset(atspi_accessible_get_state_set(object));
    if (exchange.timedOut()) return ax_error::cannotComplete;
    if (!out) return ax_error::failure;
    if (atspi_state_set_contains(out.get(), ATSPI_STATE_DEFUNCT)) return ax_error::invalidUIElement;
    return ax_error::success;
}

bool has(AtspiStateSet* set, AtspiStateType state) { return set && atspi_state_set_contains(set, state); }

AXError childCount(Exchange& exchange, AtspiAccessible* object, int& count) {
    GError* error = nullptr;
    exchange.begin();
    count = atspi_accessible_get_child_count(object, &error);
    if (count < 0 || error) return exchange.failed(error);
    return ax_error::success;
}

AXError child(Exchange& exchange, AtspiAccessible* object, int index, Owned<AtspiAccessible>& out) {
    GError* error = nullptr;
    exchange.begin();
    out.reset(atspi_accessible_get_child_at_index(object, index, &error));
    if (error) return exchange.failed(error);
    if (!out && exchange.timedOut()) return ax_error::cannotComplete;
    return ax_error::success;
}

// The element's Text interface, or none (attributeUnsupported) when it has none.
AXError textOf(Exchange& exchange, AtspiAccessible* object, Owned<AtspiText>& out) {
    exchange.begin();
    out.reset(atspi_accessible_get_text_iface(object));
    if (out) return ax_error::success;
    return exchange.timedOut() ? ax_error::cannotComplete : ax_error::attributeUnsupported;
}

// The characters from `start` to `end` (-1: to the end).
AXError text(Exchange& exchange, AtspiText* object, int start, int end, std::string& out) {
    GError* error = nullptr;
    exchange.begin();
    gchar* chars = atspi_text_get_text(object, start, end, &error);
    if (error || !chars) {
        g_free(chars);
        return exchange.failed(error);
    }
    out = chars;
    g_free(chars);
    return ax_error::success;
}

// The first selection in characters; an empty one at the caret when none.
AXError selection(Exchange& exchange, AtspiText* object, int& start, int& end) {
    GError* error = nullptr;
    exchange.begin();
    const int count = atspi_text_get_n_selections(object, &error);
    if (error) return exchange.failed(error);
    if (count > 0) {
        exchange.begin();
        AtspiRange* range = atspi_text_get_selection(object, 0, &error);
        if (error || !range) {
            g_free(range);
            return exchange.failed(error);
        }
        start = std::min(range->start_offset, range->end_offset);
        end = std::max(range->start_offset, range->end_offset);
        g_free(range);
        if (start != end && start >= 0) return ax_error::success;
    }
    exchange.begin();
    const int caret = atspi_text_get_caret_offset(object, &error);
    if (error) return exchange.failed(error);
    start = end = std::max(0, caret);
    return ax_error::success;
}

std::int64_t units(std::string_view utf8) { return static_cast<std::int64_t>(text::utf16Length(utf8)); }

// The character holding UTF-16 unit `unit` of `text` (rounded up past a unit that
// starts no character when `up`).
int characterAt(std::string_view utf8, std::int64_t unit, bool up) {
    std::int64_t at = 0;
    int characters = 0;
    for (char32_t c : text::toCodePoints(utf8)) {
        if (at >= unit) return characters;
        const int width = c > 0xFFFF ? 2 : 1;
        if (at + width > unit) return up ? characters + 1 : characters;
        at += width;
        ++characters;
    }
    return characters;
}

// The range's characters [start, end), read from the text before them.
AXError characters(Exchange& exchange, AtspiText* object, AXRange range, int& start, int& end) {
    if (range.location < 0 || range.length < 0) return ax_error::illegalArgument;
    const std::int64_t last = range.location + range.length;
    std::string before;
    // n characters are at least n units: enough to place any unit up to n.
    const int fetch = static_cast<int>(std::min<std::int64_t>(last, INT_MAX));
    if (AXError error = text(exchange, object, 0, fetch, before)) return error;
    if (range.location > units(before)) return ax_error::illegalArgument;
    start = characterAt(before, range.location, false);
    end = std::max(start, characterAt(before, last, true));
    return ax_error::success;
}

// MARK: - Roles

std::u16string roleOf(AtspiRole role, AtspiStateSet* set) {
    const bool editable = has(set, ATSPI_STATE_EDITABLE);
    switch (role) {
        case ATSPI_ROLE_TEXT:
        case ATSPI_ROLE_ENTRY:
        case ATSPI_ROLE_PASSWORD_TEXT:
        case ATSPI_ROLE_PARAGRAPH:
        case ATSPI_ROLE_DOCUMENT_TEXT:
        case ATSPI_ROLE_TERMINAL:
        case ATSPI_ROLE_LABEL:
        case ATSPI_ROLE_STATIC:
        case ATSPI_ROLE_HEADING:
        case ATSPI_ROLE_CAPTION:
            // Read-only text is static, whatever widget shows it.
            if (!editable) return u"AXStaticText";
            return has(set, ATSPI_STATE_MULTI_LINE) ? u"AXTextArea" : u"AXTextField";
        case ATSPI_ROLE_COMBO_BOX: return u"AXComboBox";
        case ATSPI_ROLE_FRAME:
        case ATSPI_ROLE_WINDOW:
        case ATSPI_ROLE_DIALOG: return u"AXWindow";
        case ATSPI_ROLE_APPLICATION: return u"AXApplication";
        default: return u"AXUnknown";
    }
}

// MARK: - The focused accessible

// Looks for the focused accessible under `object`, `budget` accessibles at most.
AXError findFocused(Exchange& exchange, AtspiAccessible* object, int& budget, Owned<AtspiAccessible>& out) {
    if (--budget < 0) return ax_error::success;
    Owned<AtspiStateSet> set;
    if (AXError error = states(exchange, object, set)) return error;
    if (has(set.get(), ATSPI_STATE_FOCUSED)) {
        out.reset(ATSPI_ACCESSIBLE(g_object_ref(object)));
        return ax_error::success;
    }
    // Hidden parts hold no focus; huge lists manage their own children.
    if (!has(set.get(), ATSPI_STATE_VISIBLE) || has(set.get(), ATSPI_STATE_MANAGES_DESCENDANTS))
        return ax_error::success;
    int count = 0;
    if (AXError error = childCount(exchange, object, count)) return error;
    for (int i = 0; i < count && !out && budget > 0; ++i) {
        Owned<AtspiAccessible> next;
        if (AXError error = child(exchange, object, i, next)) return error;
        if (!next) continue;
        if (AXError error = findFocused(exchange, next.get(), budget, out)) return error;
    }
    return ax_error::success;
}

// The focused accessible of an application, in its active windows (all of them when
// `activeOnly` is off and none is active).
AXError focusedIn(Exchange& exchange, AtspiAccessible* application, bool activeOnly, Owned<AtspiAccessible>& out) {
    int count = 0;
    if (AXError error = childCount(exchange, application, count)) return error;
    std::vector<Owned<AtspiAccessible>> active, others;
    for (int i = 0; i < count; ++i) {
        Owned<AtspiAccessible> window;
        if (AXError error = child(exchange, application, i, window)) return error;
        if (!window) continue;
        Owned<AtspiStateSet> set;
        if (AXError error = states(exchange, window.get(), set)) return error;
        (has(set.get(), ATSPI_STATE_ACTIVE) ? active : others).push_back(std::move(window));
    }
    if (active.empty() && !activeOnly) active = std::move(others);
    int budget = ATSPIAccessibility::kSearchLimit;
    for (const auto& window : active) {
        if (AXError error = findFocused(exchange, window.get(), budget, out)) return error;
        if (out) return ax_error::success;
    }
    return ax_error::noValue;
}

// MARK: - X

std::uint32_t cardinal(xcb_connection_t* c, std::uint32_t window, std::uint32_t property) {
    auto* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr);
    std::uint32_t value = 0;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
        value = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    std::free(reply);
    return value;
}

std::vector<std::uint32_t> cardinals(xcb_connection_t* c, std::uint32_t window, std::uint32_t property) {
    std::vector<std::uint32_t> out;
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr);
    if (reply && reply->format == 32) {
        const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        out.assign(values, values + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return out;
}

std::string title(x11::X11Connection& x, std::uint32_t window) {
    xcb_connection_t* c = x.connection();
    for (std::uint32_t property : {x.atom("_NET_WM_NAME"), std::uint32_t(XCB_ATOM_WM_NAME)}) {
        auto* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
        std::string value;
        if (reply) value.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                                static_cast<std::size_t>(xcb_get_property_value_length(reply)));
        std::free(reply);
        if (!value.empty()) return value;
    }
    return {};
}

// The window and its ancestors up to the root, until one tells its process.
std::int32_t processOf(x11::X11Connection& x, std::uint32_t window) {
    xcb_connection_t* c = x.connection();
    const std::uint32_t pidAtom = x.atom("_NET_WM_PID");
    for (int depth = 0; window && window != x.root() && depth < 16; ++depth) {
        if (const std::uint32_t pid = cardinal(c, window, pidAtom)) return static_cast<std::int32_t>(pid);
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        window = tree ? tree->parent : 0;
        std::free(tree);
    }
    return 0;
}

// The window the user works in: the window manager's active one, else the input focus.
std::vector<std::uint32_t> frontWindows(x11::X11Connection& x) {
    xcb_connection_t* c = x.connection();
    std::vector<std::uint32_t> windows;
    if (const std::uint32_t active = cardinal(c, x.root(), x.atom("_NET_ACTIVE_WINDOW"))) windows.push_back(active);
    auto* focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    if (focus && focus->focus > XCB_INPUT_FOCUS_POINTER_ROOT) windows.push_back(focus->focus);
    std::free(focus);
    return windows;
}

// Where the top-left of the application's window titled `name` is on the root, in
// pixels: among the process's viewable top-level windows the front one, else the
// one with that title, else the only one.
std::optional<Point> windowOrigin(x11::X11Connection& x, std::int32_t pid, const std::string& name) {
    xcb_connection_t* c = x.connection();
    std::vector<std::uint32_t> tops = cardinals(c, x.root(), x.atom("_NET_CLIENT_LIST"));
    if (tops.empty()) {
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, x.root()), nullptr);
        if (tree) {
            const auto* children = xcb_query_tree_children(tree);
            tops.assign(children, children + xcb_query_tree_children_length(tree));
        }
        std::free(tree);
    }
    const std::uint32_t pidAtom = x.atom("_NET_WM_PID");
    std::vector<std::uint32_t> mine;
    for (std::uint32_t window : tops) {
        if (static_cast<std::int32_t>(cardinal(c, window, pidAtom)) != pid) continue;
        auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (viewable) mine.push_back(window);
    }
    std::optional<std::uint32_t> chosen;
    for (std::uint32_t front : frontWindows(x))
        if (!chosen && std::find(mine.begin(), mine.end(), front) != mine.end()) chosen = front;
    for (std::uint32_t window : mine)
        if (!chosen && !name.empty() && title(x, window) == name) chosen = window;
    if (!chosen && mine.size() == 1) chosen = mine.front();
    if (!chosen) return std::nullopt;
    auto* at = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, *chosen, x.root(), 0, 0), nullptr);
    if (!at) return std::nullopt;
    Point origin{static_cast<double>(at->dst_x), static_cast<double>(at->dst_y)};
    std::free(at);
    // A window that draws its own shadow starts its content inside its edges.
    const auto extents = cardinals(c, *chosen, x.atom("_GTK_FRAME_EXTENTS"));
    if (extents.size() == 4) origin = {origin.x + extents[0], origin.y + extents[2]};
    return origin;
}

// MARK: - Text rectangles

AXError extents(Exchange& exchange, AtspiText* object, int offset, Rect& out) {
    GError* error = nullptr;
    exchange.begin();
    AtspiRect* rect = atspi_text_get_character_extents(object, offset, ATSPI_COORD_TYPE_WINDOW, &error);
    if (error || !rect) {
        g_free(rect);
        return exchange.failed(error);
    }
    out = Rect(rect->x, rect->y, rect->width, rect->height);
    g_free(rect);
    return ax_error::success;
}

// The name of the top-level window (the application's child) the accessible is in.
std::string windowName(Exchange& exchange, AtspiAccessible* object) {
    Owned<AtspiAccessible> at(ATSPI_ACCESSIBLE(g_object_ref(object)));
    for (int depth = 0; depth < 64; ++depth) {
        GError* error = nullptr;
        exchange.begin();
        Owned<AtspiAccessible> parent(atspi_accessible_get_parent(at.get(), &error));
        if (error) g_error_free(error);
        if (!parent) return {};
        const AtspiRole role = atspi_accessible_get_role(parent.get(), nullptr);
        if (role == ATSPI_ROLE_APPLICATION) {
            gchar* name = atspi_accessible_get_name(at.get(), nullptr);
            std::string out = name ? name : "";
            g_free(name);
            return out;
        }
        at = std::move(parent);
    }
    return {};
}

// Connects to the accessibility bus at the first call that needs it.
void connect() {
    static const bool once = [] {
        atspi_init();
        return true;
    }();
    (void)once;
}

// The application accessible of a process, or none.
AXError application(Exchange& exchange, std::int32_t pid, Owned<AtspiAccessible>& out) {
    connect();
    Owned<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop) return ax_error::failure;
    int count = 0;
    if (AXError error = childCount(exchange, desktop.get(), count)) return error;
    for (int i = 0; i < count; ++i) {
        Owned<AtspiAccessible> app;
        if (AXError error = child(exchange, desktop.get(), i, app)) return error;
        if (app && static_cast<std::int32_t>(atspi_accessible_get_process_id(app.get(), nullptr)) == pid) {
            out = std::move(app);
            return ax_error::success;
        }
    }
    return ax_error::invalidUIElement;
}

// The accessible behind an element (an application's found now), or why there is none.
AXError resolve(const AXUIElement& element, Exchange& exchange, AtspiAccessible*& out) {
    Handle* handle = handleOf(element);
    if (!handle || handle->systemWide) return ax_error::illegalArgument;
    if (!handle->object) {
        Owned<AtspiAccessible> app;
        if (AXError error = application(exchange, handle->pid, app)) return error;
        handle->object = std::move(app);
    }
    out = handle->object.get();
    return ax_error::success;
}

}  // namespace

ATSPIAccessibility::ATSPIAccessibility(x11::X11Connection* display) : display_(display) {}

ATSPIAccessibility::~ATSPIAccessibility() = default;

AXUIElement ATSPIAccessibility::createSystemWide() {
    auto handle = std::make_shared<Handle>();
    handle->systemWide = true;
    return AXUIElement(std::move(handle));
}

AXUIElement ATSPIAccessibility::createApplication(std::int32_t processIdentifier) {
    auto handle = std::make_shared<Handle>();
    handle->pid = processIdentifier;
    return AXUIElement(std::move(handle));
}

AXError ATSPIAccessibility::setMessagingTimeout(AXUIElement& element, double seconds) {
    if (!element || seconds < 0 || !handleOf(element)) return ax_error::illegalArgument;
    element.handle()->messagingTimeout = seconds;
    return ax_error::success;
}

AXError ATSPIAccessibility::copyAttributeValue(const AXUIElement& element, std::string_view attribute,
                                               AXAttributeValue& value) {
    if (!AccessibilityTrust::shared().isTrusted()) return ax_error::apiDisabled;
    if (!element || !handleOf(element)) return ax_error::illegalArgument;
    connect();
    Exchange exchange(element.messagingTimeout());

    if (element.isSystemWide()) {
        if (attribute != "AXFocusedUIElement") return ax_error::attributeUnsupported;
        Owned<AtspiAccessible> desktop(atspi_get_desktop(0));
        if (!desktop) return ax_error::failure;
        int count = 0;
        if (AXError error = childCount(exchange, desktop.get(), count)) return error;
        std::vector<std::int32_t> front;
        if (display_)
            for (std::uint32_t window : frontWindows(*display_))
                if (const std::int32_t pid = processOf(*display_, window)) front.push_back(pid);
        std::vector<std::pair<Owned<AtspiAccessible>, std::int32_t>> apps;
        for (int i = 0; i < count; ++i) {
            Owned<AtspiAccessible> app;
            if (AXError error = child(exchange, desktop.get(), i, app)) return error;
            if (!app) continue;
            const auto pid = static_cast<std::int32_t>(atspi_accessible_get_process_id(app.get(), nullptr));
            apps.emplace_back(std::move(app), pid);
        }
        // The front process's applications first; the others only when none of
        // them is known or none holds the focus.
        bool frontKnown = false;
        for (const auto& [app, pid] : apps) {
            if (std::find(front.begin(), front.end(), pid) == front.end()) continue;
            frontKnown = true;
            Owned<AtspiAccessible> focused;
            const AXError error = focusedIn(exchange, app.get(), false, focused);
            if (error == ax_error::success) {
                value = reference(focused.release(), pid);
                return ax_error::success;
            }
            if (error != ax_error::noValue) return error;
        }
        if (frontKnown) return ax_error::noValue;
        for (const auto& [app, pid] : apps) {
            Owned<AtspiAccessible> focused;
            // A hung application elsewhere does not hide the focus.
            if (focusedIn(exchange, app.get(), true, focused) == ax_error::success) {
                value = reference(focused.release(), pid);
                return ax_error::success;
            }
        }
        return ax_error::noValue;
    }

    AtspiAccessible* object = nullptr;
    if (AXError error = resolve(element, exchange, object)) return error;
    const std::int32_t pid = element.processIdentifier();

    if (attribute == "AXFocusedUIElement") {
        Owned<AtspiAccessible> focused;
        if (AXError error = focusedIn(exchange, object, false, focused)) return error;
        value = reference(focused.release(), pid);
        return ax_error::success;
    }
    if (attribute == "AXRole") {
        GError* error = nullptr;
        exchange.begin();
        const AtspiRole role = atspi_accessible_get_role(object, &error);
        if (error) return exchange.failed(error);
        Owned<AtspiStateSet> set;
        if (AXError failed = states(exchange, object, set)) return failed;
        value = roleOf(role, set.get());
        return ax_error::success;
    }
    if (attribute == "AXEditableAncestor") {
        Owned<AtspiAccessible> at(ATSPI_ACCESSIBLE(g_object_ref(object)));
        for (int depth = 0; depth < 64; ++depth) {
            GError* error = nullptr;
            exchange.begin();
            Owned<AtspiAccessible> parent(atspi_accessible_get_parent(at.get(), &error));
            if (error) return exchange.failed(error);
            if (!parent) break;
            Owned<AtspiStateSet> set;
            if (AXError failed = states(exchange, parent.get(), set)) return failed;
            if (has(set.get(), ATSPI_STATE_EDITABLE)) {
                value = reference(parent.release(), pid);
                return ax_error::success;
            }
            at = std::move(parent);
        }
        return ax_error::noValue;
    }

    const bool textual = attribute == "AXValue" || attribute == "AXSelectedText" ||
                         attribute == "AXSelectedTextRange" || attribute == "AXNumberOfCharacters";
    if (!textual) return ax_error::attributeUnsupported;
    Owned<AtspiText> textInterface;
    if (AXError error = textOf(exchange, object, textInterface)) {
        if (error == ax_error::attributeUnsupported && attribute == "AXValue") return ax_error::noValue;
        return error;
    }
    AtspiText* t = textInterface.get();
    if (attribute == "AXValue" || attribute == "AXNumberOfCharacters") {
        std::string all;
        if (AXError error = text(exchange, t, 0, -1, all)) return error;
        if (attribute == "AXValue")
            value = text::toUtf16(all);
        else
            value = units(all);
        return ax_error::success;
    }
    int start = 0, end = 0;
    if (AXError error = selection(exchange, t, start, end)) return error;
    if (attribute == "AXSelectedText") {
        std::string selected;
        if (start != end)
            if (AXError error = text(exchange, t, start, end, selected)) return error;
        value = text::toUtf16(selected);
        return ax_error::success;
    }
    std::string before;
    if (AXError error = text(exchange, t, 0, end, before)) return error;
    const std::u32string points = text::toCodePoints(before);
    const auto cut = std::min<std::size_t>(static_cast<std::size_t>(start), points.size());
    const std::int64_t location = units(text::fromCodePoints(std::u32string_view(points).substr(0, cut)));
    value = AXRange{location, units(before) - location};
    return ax_error::success;
}

AXError ATSPIAccessibility::copyParameterizedAttributeValue(const AXUIElement& element, std::string_view attribute,
                                                            const AXAttributeValue& parameter,
                                                            AXAttributeValue& value) {
    if (!AccessibilityTrust::shared().isTrusted()) return ax_error::apiDisabled;
    if (!element || !handleOf(element)) return ax_error::illegalArgument;
    if (attribute != "AXStringForRange" && attribute != "AXBoundsForRange")
        return ax_error::parameterizedAttributeUnsupported;
    if (element.isSystemWide()) return ax_error::parameterizedAttributeUnsupported;
    const auto range = axRange(parameter);
    if (!range) return ax_error::illegalArgument;
    connect();
    Exchange exchange(element.messagingTimeout());
    AtspiAccessible* object = nullptr;
    if (AXError error = resolve(element, exchange, object)) return error;
    Owned<AtspiText> textual;
    if (AXError error = textOf(exchange, object, textual)) return error;
    AtspiText* t = textual.get();

    if (attribute == "AXStringForRange") {
        if (range->location < 0 || range->length < 0) return ax_error::illegalArgument;
        std::string before;
        const int fetch = static_cast<int>(std::min<std::int64_t>(range->location + range->length, INT_MAX));
        if (AXError error = text(exchange, t, 0, fetch, before)) return error;
        const std::u16string all = text::toUtf16(before);
        const auto size = static_cast<std::int64_t>(all.size());
        if (range->location > size) return ax_error::illegalArgument;
        value = all.substr(static_cast<std::size_t>(range->location),
                           static_cast<std::size_t>(std::min(range->length, size - range->location)));
        return ax_error::success;
    }

    // "AXBoundsForRange": the first and the last character's boxes together (the
    // element's width when they are on different lines), at the window's place.
    if (!display_) return ax_error::noValue;
    int start = 0, end = 0;
    if (AXError error = characters(exchange, t, *range, start, end)) return error;
    GError* error = nullptr;
    exchange.begin();
    const int count = atspi_text_get_character_count(t, &error);
    if (error) return exchange.failed(error);
    Rect box = Rect::null();
    if (start == end) {
        // An insertion point: a line's height, no width, at the character's left
        // edge (the last one's right edge at the end).
        Rect character;
        const bool atEnd = start >= count;
        if (atEnd && start == 0) return ax_error::noValue;
        if (AXError failed = extents(exchange, t, atEnd ? count - 1 : start, character)) return failed;
        box = Rect(atEnd ? character.maxX() : character.minX(), character.minY(), 0, character.height());
    } else {
        for (int offset : {start, end - 1}) {
            Rect character;
            if (offset >= count) continue;
            if (AXError failed = extents(exchange, t, offset, character)) return failed;
            if (character.width() > 0 || character.height() > 0) box = box.isNull() ? character : box.unite(character);
        }
        if (box.isNull()) return ax_error::noValue;
        Rect first;
        if (extents(exchange, t, start, first) == ax_error::success && first.height() > 0 &&
            box.height() > first.height() * 1.5) {
            Owned<AtspiComponent> component(atspi_accessible_get_component_iface(object));
            if (component) {
                exchange.begin();
                AtspiRect* whole = atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_WINDOW, nullptr);
                if (whole) box = Rect(whole->x, box.minY(), whole->width, box.height());
                g_free(whole);
            }
        }
    }
    exchange.begin();
    const auto pid = static_cast<std::int32_t>(atspi_accessible_get_process_id(object, &error));
    if (error) return exchange.failed(error);
    const auto origin = windowOrigin(*display_, pid, windowName(exchange, object));
    const auto screens = display_->screens();
    if (!origin || screens.empty()) return ax_error::noValue;
    const double scale = display_->scale();
    const Point topLeft = display_->fromRoot(origin->x + box.minX() * scale, origin->y + box.minY() * scale);
    // Accessibility measures from the primary screen's top left, y down.
    value = Rect(topLeft.x, screens.front().frame.maxY() - topLeft.y, box.width(), box.height());
    return ax_error::success;
}

AXError ATSPIAccessibility::isAttributeSettable(const AXUIElement& element, std::string_view attribute,
                                                bool& settable) {
    settable = false;
    if (!AccessibilityTrust::shared().isTrusted()) return ax_error::apiDisabled;
    if (!element || !handleOf(element)) return ax_error::illegalArgument;
    if (element.isSystemWide() || (attribute != "AXSelectedText" && attribute != "AXValue")) return ax_error::success;
    connect();
    Exchange exchange(element.messagingTimeout());
    AtspiAccessible* object = nullptr;
    if (AXError error = resolve(element, exchange, object)) return error;
    exchange.begin();
    Owned<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(object));
    if (!editable) return exchange.timedOut() ? ax_error::cannotComplete : ax_error::success;
    Owned<AtspiStateSet> set;
    if (AXError error = states(exchange, object, set)) return error;
    settable = has(set.get(), ATSPI_STATE_EDITABLE);
    return ax_error::success;
}

AXError ATSPIAccessibility::setAttributeValue(const AXUIElement& element, std::string_view attribute,
                                              const AXAttributeValue& value) {
    if (!AccessibilityTrust::shared().isTrusted()) return ax_error::apiDisabled;
    if (!element || !handleOf(element)) return ax_error::illegalArgument;
    if (element.isSystemWide() || (attribute != "AXSelectedText" && attribute != "AXValue"))
        return ax_error::attributeUnsupported;
    const auto replacement = axText(value);
    if (!replacement) return ax_error::illegalArgument;
    bool settable = false;
    if (AXError error = isAttributeSettable(element, attribute, settable)) return error;
    if (!settable) return ax_error::attributeUnsupported;
    Exchange exchange(element.messagingTimeout());
    AtspiAccessible* object = handleOf(element)->object.get();
    Owned<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(object));
    if (!editable) return ax_error::attributeUnsupported;
    const std::string utf8 = text::fromUtf16(*replacement);
    GError* error = nullptr;
    if (attribute == "AXValue") {
        exchange.begin();
        atspi_editable_text_set_text_contents(editable.get(), utf8.c_str(), &error);
        return error ? exchange.failed(error) : ax_error::success;
    }
    // The selection (or the insertion point) gives way to the text.
    Owned<AtspiText> textual;
    if (AXError failed = textOf(exchange, object, textual)) return failed;
    int start = 0, end = 0;
    if (AXError failed = selection(exchange, textual.get(), start, end)) return failed;
    if (end > start) {
        exchange.begin();
        atspi_editable_text_delete_text(editable.get(), start, end, &error);
        if (error) return exchange.failed(error);
    }
    exchange.begin();
    atspi_editable_text_insert_text(editable.get(), start, utf8.c_str(), -1, &error);
    return error ? exchange.failed(error) : ax_error::success;
}

}  // namespace sivo::atspi
