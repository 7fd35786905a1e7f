#pragma once

#include <cstdint>
#include <deque>
#include <utility>

#include "platform/desktop/KeyInjector.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Keymap.h"

namespace sivo::x11 {

// Copy and paste as Ctrl+C and Ctrl+V pressed through the XTEST extension, so they
// reach the focused window as the keyboard's would. The server cannot carry a mark on
// them, so the injector remembers the key transitions it sent: the program's own key
// monitor claims them when they come back and leaves them out.
class X11KeyInjector final : public KeyInjector {
public:
    explicit X11KeyInjector(X11Connection& connection);

    void copy() override { chord('c'); }
    void paste() override { chord('v'); }

    // True (and forgotten) when the server key code's press or release is the oldest
    // one this injector sent and no monitor has claimed yet.
    bool claim(std::uint8_t keycode, bool down);

private:
    void chord(std::uint32_t keysym);

    X11Connection& x_;
    X11Keymap keymap_;
    std::deque<std::pair<std::uint8_t, bool>> sent_;
};

}  // namespace sivo::x11
