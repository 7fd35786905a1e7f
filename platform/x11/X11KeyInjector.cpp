#include "platform/x11/X11KeyInjector.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>

namespace sivo::x11 {

namespace {
constexpr std::uint32_t kControlL = 0xffe3;
// What no monitor claimed within this many transitions never came back.
constexpr std::size_t kRemembered = 64;
}  // namespace

X11KeyInjector::X11KeyInjector(X11Connection& connection) : x_(connection), keymap_(connection.connection()) {}

void X11KeyInjector::chord(std::uint32_t keysym) {
    const std::uint8_t control = keymap_.keycodeOf(kControlL);
    const std::uint8_t key = keymap_.keycodeOf(keysym);
    if (!control || !key) return;
    xcb_connection_t* c = x_.connection();
    for (auto [keycode, down] : {std::pair{control, true}, {key, true}, {key, false}, {control, false}}) {
        xcb_test_fake_input(c, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sent_.emplace_back(keycode, down);
    }
    while (sent_.size() > kRemembered) sent_.pop_front();
    x_.flush();
}

bool X11KeyInjector::claim(std::uint8_t keycode, bool down) {
    auto found = std::find(sent_.begin(), sent_.end(), std::pair{keycode, down});
    if (found == sent_.end()) return false;
    sent_.erase(found);
    return true;
}

}  // namespace sivo::x11
