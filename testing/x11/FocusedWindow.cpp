#include "testing/x11/FocusedWindow.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace sivo::testing {

FocusedWindow::FocusedWindow(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    const std::uint32_t mask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 10, 10, 100, 50, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &mask);
    xcb_map_window(c_, window_);
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
    sync();
}

FocusedWindow::~FocusedWindow() { xcb_disconnect(c_); }

// A round trip waits for the server rather than for a fixed time.
void FocusedWindow::sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

const std::vector<FocusedWindow::Key>& FocusedWindow::keys(std::size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        sync();
        while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
            const std::uint8_t type = event->response_type & 0x7f;
            if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
                const auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
                keys_.push_back({key->detail, type == XCB_KEY_PRESS, key->state});
            }
            std::free(event);
        }
        if (keys_.size() >= count || std::chrono::steady_clock::now() >= deadline) return keys_;
    }
}

std::vector<std::uint8_t> FocusedWindow::presses() {
    std::vector<std::uint8_t> out;
    for (const Key& key : keys())
        if (key.down) out.push_back(key.keycode);
    return out;
}

}  // namespace sivo::testing
