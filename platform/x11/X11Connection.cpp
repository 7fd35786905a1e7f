#include "platform/x11/X11Connection.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>

namespace sivo::x11 {

namespace {

template <class T>
struct Reply {
    T* p = nullptr;
    explicit Reply(T* r) : p(r) {}
    ~Reply() { std::free(p); }
    Reply(const Reply&) = delete;
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

xcb_visualtype_t* findArgbVisual(xcb_screen_t* screen) {
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem; xcb_depth_next(&depths)) {
        if (depths.data->depth != 32) continue;
        for (auto v = xcb_depth_visuals_iterator(depths.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) return v.data;
    }
    return nullptr;
}

}  // namespace

std::unique_ptr<X11Connection> X11Connection::open(const std::string& display) {
    const char* name = display.empty() ? std::getenv("DISPLAY") : display.c_str();
    if (!name || !*name) return nullptr;
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(name, &screenNumber);
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return nullptr;
    }
    return std::unique_ptr<X11Connection>(new X11Connection(c, screenNumber));
}

X11Connection::X11Connection(xcb_connection_t* connection, int screenNumber) : connection_(connection) {
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    screen_ = it.data;
    argbVisual_ = findArgbVisual(screen_);

    Reply<xcb_randr_query_version_reply_t> version(
        xcb_randr_query_version_reply(connection_, xcb_randr_query_version(connection_, 1, 5), nullptr));
    randr_ = version && (version->major_version > 1 || version->minor_version >= 5);
    if (randr_) {
        randrEvents_ = xcb_get_extension_data(connection_, &xcb_randr_id)->first_event;
        xcb_randr_select_input(connection_, root(), XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE);
    }
    // The work area and the resources (Xft.dpi) are root properties.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root(), XCB_CW_EVENT_MASK, &mask);
    readScale();
    screens();
    xcb_flush(connection_);

    watch_ = MainLoop::main().watchFd(xcb_get_file_descriptor(connection_), FdReadable,
                                      [this](unsigned) { dispatch(); });
}

X11Connection::~X11Connection() {
    *alive_ = false;
    watch_.cancel();
    xcb_disconnect(connection_);
}

std::uint32_t X11Connection::root() const { return screen_->root; }

std::uint32_t X11Connection::atom(const std::string& name) {
    if (auto found = atoms_.find(name); found != atoms_.end()) return found->second;
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
    const std::uint32_t a = reply ? reply->atom : std::uint32_t{XCB_ATOM_NONE};
    atoms_[name] = a;
    return a;
}

void X11Connection::readScale() {
    if (const char* gdk = std::getenv("GDK_SCALE"); gdk && std::atoi(gdk) >= 1) {
        scale_ = std::atoi(gdk);
        return;
    }
    double dpi = 96;
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, root(), XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1 << 16), nullptr));
    if (reply) {
        const std::string resources(static_cast<const char*>(xcb_get_property_value(reply.p)),
                                    static_cast<std::size_t>(xcb_get_property_value_length(reply.p)));
        std::istringstream lines(resources);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("Xft.dpi:", 0) == 0) dpi = std::atof(line.c_str() + 8);
    }
    scale_ = std::max(1.0, std::round(dpi / 96));
}

std::vector<Screen> X11Connection::screens() {
    struct Monitor {
        int x, y, w, h;
        bool primary;
    };
    std::vector<Monitor> monitors;
    if (randr_) {
        Reply<xcb_randr_get_monitors_reply_t> reply(
            xcb_randr_get_monitors_reply(connection_, xcb_randr_get_monitors(connection_, root(), 1), nullptr));
        if (reply)
            for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.p); it.rem; xcb_randr_monitor_info_next(&it))
                monitors.push_back({it.data->x, it.data->y, it.data->width, it.data->height, it.data->primary != 0});
    }
    if (monitors.empty()) monitors.push_back({0, 0, screen_->width_in_pixels, screen_->height_in_pixels, true});
    std::stable_partition(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; });

    // The work area of the current desktop (one rectangle per desktop).
    std::optional<Monitor> work;
    std::uint32_t desktop = 0;
    Reply<xcb_get_property_reply_t> current(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, root(), atom("_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL, 0, 1),
        nullptr));
    if (current && xcb_get_property_value_length(current.p) >= 4)
        desktop = *static_cast<const std::uint32_t*>(xcb_get_property_value(current.p));
    Reply<xcb_get_property_reply_t> area(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, root(), atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL, 0, 4 * (desktop + 1)),
        nullptr));
    if (area && area->format == 32 && xcb_get_property_value_length(area.p) >= static_cast<int>(16 * (desktop + 1))) {
        const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(area.p)) + 4 * desktop;
        work = Monitor{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3]),
                       false};
    }

    const Monitor& primary = monitors.front();
    flip_ = (primary.y + primary.h) / scale_;
    auto toPoints = [&](int x, int y, int w, int h) {
        return Rect(x / scale_, flip_ - (y + h) / scale_, w / scale_, h / scale_);
    };
    std::vector<Screen> out;
    for (const Monitor& m : monitors) {
        Screen s{toPoints(m.x, m.y, m.w, m.h), {}};
        s.visibleFrame = s.frame;
        if (work) {
            const int x0 = std::max(m.x, work->x), y0 = std::max(m.y, work->y);
            const int x1 = std::min(m.x + m.w, work->x + work->w), y1 = std::min(m.y + m.h, work->y + work->h);
            if (x1 > x0 && y1 > y0) s.visibleFrame = toPoints(x0, y0, x1 - x0, y1 - y0);
        }
        out.push_back(s);
    }
    return out;
}

bool X11Connection::isScreenChange(const void* e) const {
    const std::uint8_t type = static_cast<const xcb_generic_event_t*>(e)->response_type & 0x7f;
    return type == XCB_CONFIGURE_NOTIFY || (randr_ && type == randrEvents_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY);
}

void X11Connection::setHandler(std::uint32_t window, Handler handler) { handlers_[window] = std::move(handler); }

void X11Connection::removeHandler(std::uint32_t window) { handlers_.erase(window); }

int X11Connection::addListener(Handler handler) {
    listeners_[++nextListener_] = Listener{std::move(handler)};
    return nextListener_;
}

void X11Connection::removeListener(int token) {
    auto found = listeners_.find(token);
    if (found == listeners_.end()) return;
    if (dispatching_ == 0) {
        listeners_.erase(found);
        return;
    }
    found->second.removed = true;
    listenersRemoved_ = true;
}

void X11Connection::flush() {
    xcb_flush(connection_);
    // A reply read meanwhile may have brought events along that the socket will not
    // announce again.
    if (dispatchPosted_) return;
    dispatchPosted_ = true;
    MainLoop::main().post([this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.lock()) return;
        dispatchPosted_ = false;
        dispatch();
    });
}

void X11Connection::sync() {
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

void X11Connection::dispatch() {
    // A handler may dispatch again (waiting on a reply); the outermost one sweeps.
    struct Sweep {
        X11Connection& x;
        explicit Sweep(X11Connection& c) : x(c) { ++x.dispatching_; }
        ~Sweep() {
            if (--x.dispatching_ > 0 || !x.listenersRemoved_) return;
            x.listenersRemoved_ = false;
            std::erase_if(x.listeners_, [](const auto& entry) { return entry.second.removed; });
        }
    } sweep(*this);
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        const std::uint8_t type = event->response_type & 0x7f;
        // Those added while this event is handed round hear from the next one.
        const int last = nextListener_;
        for (auto it = listeners_.begin(); it != listeners_.end() && it->first <= last; ++it)
            if (!it->second.removed) it->second.handler(event);
        std::uint32_t window = 0;
        switch (type) {
            case XCB_EXPOSE: window = reinterpret_cast<xcb_expose_event_t*>(event)->window; break;
            case XCB_BUTTON_PRESS:
            case XCB_BUTTON_RELEASE: window = reinterpret_cast<xcb_button_press_event_t*>(event)->event; break;
            case XCB_MOTION_NOTIFY: window = reinterpret_cast<xcb_motion_notify_event_t*>(event)->event; break;
            case XCB_ENTER_NOTIFY:
            case XCB_LEAVE_NOTIFY: window = reinterpret_cast<xcb_leave_notify_event_t*>(event)->event; break;
            case XCB_PROPERTY_NOTIFY: window = reinterpret_cast<xcb_property_notify_event_t*>(event)->window; break;
            default: window = root(); break;
        }
        if (auto found = handlers_.find(window); found != handlers_.end()) {
            Handler handler = found->second;  // a handler may remove itself
            handler(event);
        } else if (window == root() && rootHandler_) {
            rootHandler_(event);
        }
        std::free(event);
    }
}

}  // namespace sivo::x11
