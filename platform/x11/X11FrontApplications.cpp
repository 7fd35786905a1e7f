#include "platform/x11/X11FrontApplications.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace sivo::x11 {

namespace {

// A property of 32-bit values, empty when unset.
std::vector<std::uint32_t> cardinals(xcb_connection_t* c, std::uint32_t window, std::uint32_t property) {
    std::vector<std::uint32_t> out;
    auto* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr);
    if (!reply) return out;
    if (reply->format == 32) {
        const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        out.assign(values, values + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return out;
}

}  // namespace

X11FrontApplications::X11FrontApplications(X11Connection& connection, Identify identify)
    : x_(connection), identify_(std::move(identify)) {
    activeAtom_ = x_.atom("_NET_ACTIVE_WINDOW");
    clientListAtom_ = x_.atom("_NET_CLIENT_LIST");
    pidAtom_ = x_.atom("_NET_WM_PID");
    front_ = application(activeWindow());
    listener_ = x_.addListener([this](const void* event) { handle(event); });
}

X11FrontApplications::~X11FrontApplications() { x_.removeListener(listener_); }

std::uint32_t X11FrontApplications::activeWindow() const {
    const auto active = cardinals(x_.connection(), x_.root(), activeAtom_);
    return active.empty() ? 0 : active.front();
}

std::optional<RunningApplication> X11FrontApplications::application(std::uint32_t window) const {
    if (!window) return std::nullopt;
    xcb_connection_t* c = x_.connection();
    Window w;
    auto* wmClass = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 1024), nullptr);
    if (wmClass) {
        const char* value = static_cast<const char*>(xcb_get_property_value(wmClass));
        const std::string both(value, value + xcb_get_property_value_length(wmClass));
        std::free(wmClass);
        const auto nul = both.find('\0');
        w.instance = both.substr(0, nul);
        if (nul != std::string::npos) w.className = both.substr(nul + 1, both.find('\0', nul + 1) - nul - 1);
    }
    const auto pid = cardinals(c, window, pidAtom_);
    if (!pid.empty()) w.processIdentifier = static_cast<std::int32_t>(pid.front());
    if (w.className.empty() && w.instance.empty() && !w.processIdentifier) return std::nullopt;
    RunningApplication app;
    app.processIdentifier = w.processIdentifier;
    std::optional<std::string> id = identify_ ? identify_(w) : std::nullopt;
    if (!id && !w.className.empty()) id = w.className;
    app.bundleIdentifier = id;
    if (!w.className.empty()) app.localizedName = w.className;
    return app;
}

std::vector<RunningApplication> X11FrontApplications::runningApplications() const {
    std::vector<RunningApplication> out;
    for (std::uint32_t window : cardinals(x_.connection(), x_.root(), clientListAtom_)) {
        auto app = application(window);
        if (!app) continue;
        const bool known = std::any_of(out.begin(), out.end(), [&](const RunningApplication& a) {
            return app->processIdentifier ? a.processIdentifier == app->processIdentifier
                                          : a.bundleIdentifier == app->bundleIdentifier;
        });
        if (!known) out.push_back(std::move(*app));
    }
    return out;
}

std::optional<RunningApplication> X11FrontApplications::frontmostApplication() const { return front_; }

Subscription X11FrontApplications::observeActivation(ActivationObserver observer) {
    return observers_.add(std::move(observer));
}

void X11FrontApplications::handle(const void* e) {
    const auto* generic = static_cast<const xcb_generic_event_t*>(e);
    if ((generic->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return;
    const auto* property = static_cast<const xcb_property_notify_event_t*>(e);
    if (property->window != x_.root() || property->atom != activeAtom_) return;
    auto front = application(activeWindow());
    if (front == front_) return;
    front_ = std::move(front);
    if (front_) observers_.notify(*front_);
}

}  // namespace sivo::x11
