#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/desktop/HotKeyBackend.h"
#include "platform/desktop/InputEvent.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Keymap.h"

namespace sivo::x11 {

// The session's global hot keys held as passive key grabs on the root window: each
// combination is grabbed with every Num Lock and Caps Lock state (Caps Lock only
// when the combination leaves it out), so the lock keys do not hide a press. A grab
// some other client holds already (BadAccess) refuses the combination. Presses and
// releases of a held combination come back as key events, on the main loop, to the
// sink (the router's dispatch, which offers them to HotKeyService::take()). The
// backend takes the connection's root events.
class X11HotKeyBackend final : public HotKeyBackend {
public:
    using Sink = std::function<void(InputEvent event)>;

    explicit X11HotKeyBackend(X11Connection& connection);
    ~X11HotKeyBackend() override;
    X11HotKeyBackend(const X11HotKeyBackend&) = delete;
    X11HotKeyBackend& operator=(const X11HotKeyBackend&) = delete;

    void setSink(Sink sink) { sink_ = std::move(sink); }

    bool grab(std::uint32_t keyCode, std::uint32_t modifiers) override;
    void release(std::uint32_t keyCode, std::uint32_t modifiers) override;

private:
    struct Grab {
        std::uint8_t keycode;
        std::vector<std::uint16_t> masks;
    };
    void handle(const void* event);
    std::vector<std::uint16_t> variants(std::uint32_t carbonModifiers) const;

    X11Connection& x_;
    X11Keymap keymap_;
    Sink sink_;
    std::map<std::pair<std::uint32_t, std::uint32_t>, Grab> grabs_;
    std::map<std::uint8_t, bool> down_;
};

}  // namespace sivo::x11
