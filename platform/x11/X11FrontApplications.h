#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/ObserverList.h"
#include "platform/ipc/FrontApplicationSource.h"
#include "platform/x11/X11Connection.h"

namespace sivo::x11 {

// The session's applications as the window manager lists them: the top-level
// windows of _NET_CLIENT_LIST, one application per process, the frontmost the one
// owning _NET_ACTIVE_WINDOW. An application's identifier is its desktop-file id when
// `identify` finds one for the window, else the window's WM_CLASS class; its name is
// the WM_CLASS class. A change of the active window to another application is an
// activation.
class X11FrontApplications final : public FrontApplicationSource {
public:
    struct Window {
        std::string instance;   // WM_CLASS, first string
        std::string className;  // WM_CLASS, second string
        std::int32_t processIdentifier = 0;  // _NET_WM_PID, 0 when unset
    };
    using Identify = std::function<std::optional<std::string>(const Window&)>;

    explicit X11FrontApplications(X11Connection& connection, Identify identify = {});
    ~X11FrontApplications() override;
    X11FrontApplications(const X11FrontApplications&) = delete;
    X11FrontApplications& operator=(const X11FrontApplications&) = delete;

    std::vector<RunningApplication> runningApplications() const override;
    std::optional<RunningApplication> frontmostApplication() const override;
    Subscription observeActivation(ActivationObserver observer) override;

private:
    std::optional<RunningApplication> application(std::uint32_t window) const;
    std::uint32_t activeWindow() const;
    void handle(const void* event);

    X11Connection& x_;
    Identify identify_;
    std::uint32_t activeAtom_ = 0, clientListAtom_ = 0, pidAtom_ = 0;
    int listener_ = 0;
    std::optional<RunningApplication> front_;
    ObserverList<const RunningApplication&> observers_;
};

}  // namespace sivo::x11
