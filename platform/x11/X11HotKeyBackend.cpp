#include "platform/x11/X11HotKeyBackend.h"

#include <xcb/xcb.h>
// xkb.h names a member `explicit`.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>

namespace sivo::x11 {

namespace {
constexpr std::uint32_t kNumLock = 0xff7f;
}  // namespace

X11HotKeyBackend::X11HotKeyBackend(X11Connection& connection)
    : x_(connection), keymap_(connection.connection()) {
    x_.setRootHandler([this](const void* event) { handle(event); });
    // A held key then repeats as presses alone, without a release between them.
    xcb_connection_t* c = x_.connection();
    std::free(xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, 1, 0), nullptr));
    std::free(xcb_xkb_per_client_flags_reply(
        c,
        xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                 XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
        nullptr));
}

X11HotKeyBackend::~X11HotKeyBackend() {
    x_.setRootHandler(nullptr);
    for (const auto& [combination, held] : grabs_)
        for (std::uint16_t mask : held.masks) xcb_ungrab_key(x_.connection(), held.keycode, x_.root(), mask);
    x_.flush();
}

std::vector<std::uint16_t> X11HotKeyBackend::variants(std::uint32_t carbonModifiers) const {
    const std::uint16_t base = X11Keymap::xModifiersOfCarbon(carbonModifiers);
    std::uint16_t numLock = keymap_.modifierMaskOf(kNumLock);
    if (!numLock) numLock = XCB_MOD_MASK_2;
    std::vector<std::uint16_t> out = {base, static_cast<std::uint16_t>(base | numLock)};
    if (!(base & XCB_MOD_MASK_LOCK)) {
        out.push_back(base | XCB_MOD_MASK_LOCK);
        out.push_back(base | XCB_MOD_MASK_LOCK | numLock);
    }
    return out;
}

bool X11HotKeyBackend::grab(std::uint32_t keyCode, std::uint32_t modifiers) {
    if (grabs_.contains({keyCode, modifiers})) return false;
    const std::uint8_t keycode = keymap_.keycodeOf(X11Keymap::keysymOfVirtualKey(keyCode));
    if (!keycode) return false;
    xcb_connection_t* c = x_.connection();
    Grab held{keycode, {}};
    bool refused = false;
    for (std::uint16_t mask : variants(modifiers)) {
        xcb_void_cookie_t cookie = xcb_grab_key_checked(c, 1, x_.root(), mask, keycode, XCB_GRAB_MODE_ASYNC,
                                                        XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
            // BadAccess: another client holds it; anything else refuses as well.
            refused = true;
            std::free(error);
            break;
        }
        held.masks.push_back(mask);
    }
    if (refused) {
        for (std::uint16_t mask : held.masks) xcb_ungrab_key(c, keycode, x_.root(), mask);
        x_.flush();
        return false;
    }
    grabs_[{keyCode, modifiers}] = std::move(held);
    return true;
}

void X11HotKeyBackend::release(std::uint32_t keyCode, std::uint32_t modifiers) {
    auto found = grabs_.find({keyCode, modifiers});
    if (found == grabs_.end()) return;
    for (std::uint16_t mask : found->second.masks)
        xcb_ungrab_key(x_.connection(), found->second.keycode, x_.root(), mask);
    grabs_.erase(found);
    x_.flush();
}

void X11HotKeyBackend::handle(const void* e) {
    const auto* generic = static_cast<const xcb_generic_event_t*>(e);
    const std::uint8_t type = generic->response_type & 0x7f;
    if (type == XCB_MAPPING_NOTIFY) {
        keymap_ = X11Keymap(x_.connection());
        return;
    }
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return;
    const auto* key = static_cast<const xcb_key_press_event_t*>(e);
    const bool down = type == XCB_KEY_PRESS;
    auto virtualKey = X11Keymap::virtualKeyOfKeysym(keymap_.keysymOf(key->detail));
    if (!virtualKey) return;
    // A press while the key is down is the server's repeat.
    const bool repeat = down && down_[key->detail];
    down_[key->detail] = down;
    InputEvent event = InputEvent::keyboard(*virtualKey, down, X11Keymap::eventFlagsOfState(key->state));
    if (repeat) event.setIntegerValueField(event_field::keyboardEventAutorepeat, 1);
    if (sink_) sink_(std::move(event));
}

}  // namespace sivo::x11
