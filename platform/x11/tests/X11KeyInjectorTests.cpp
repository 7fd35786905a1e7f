#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/base/MainLoop.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11KeyInjector.h"
#include "platform/x11/X11Keymap.h"
#include "testing/x11/PrivateXServer.h"

namespace sivo {
namespace {

struct Seen {
    std::uint8_t keycode;
    bool down;
    bool control;
    bool operator==(const Seen&) const = default;
};

// An application's focused window on a private X server: what keys it is sent.
class X11KeyInjection : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xserver.running()) GTEST_SKIP() << "Xvfb cannot be started";
        connection = x11::X11Connection::open(xserver.display());
        ASSERT_TRUE(connection);
        app = xcb_connect(xserver.display().c_str(), nullptr);
        keymap = std::make_unique<x11::X11Keymap>(app);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(app)).data;
        window = xcb_generate_id(app);
        const std::uint32_t events = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
        xcb_create_window(app, XCB_COPY_FROM_PARENT, window, screen->root, 10, 10, 100, 50, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &events);
        xcb_map_window(app, window);
        xcb_set_input_focus(app, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(app, xcb_get_input_focus(app), nullptr));
    }
    void TearDown() override {
        connection.reset();
        if (app) xcb_disconnect(app);
    }

    // The window's key events until `count` came (or ten seconds passed).
    std::vector<Seen> receive(std::size_t count) {
        std::vector<Seen> out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (out.size() < count && std::chrono::steady_clock::now() < deadline) {
            xcb_generic_event_t* event = xcb_poll_for_event(app);
            if (!event) {
                // A round trip waits for the server rather than for a fixed time.
                std::free(xcb_get_input_focus_reply(app, xcb_get_input_focus(app), nullptr));
                continue;
            }
            const std::uint8_t type = event->response_type & 0x7f;
            if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
                const auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
                out.push_back({key->detail, type == XCB_KEY_PRESS, (key->state & XCB_MOD_MASK_CONTROL) != 0});
            }
            std::free(event);
        }
        return out;
    }

    testing::PrivateXServer xserver{320, 240};
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    std::unique_ptr<x11::X11Connection> connection;
    xcb_connection_t* app = nullptr;
    xcb_window_t window = 0;
    std::unique_ptr<x11::X11Keymap> keymap;
};

// Copy and paste reach the focused window as Ctrl+C and Ctrl+V, and the injector
// knows each of those transitions for its own exactly once.
TEST_F(X11KeyInjection, CopyAndPasteAreControlChordsOnTheFocusedWindowKnownAsTheProgramsOwn) {
    x11::X11KeyInjector injector(*connection);
    const std::uint8_t control = keymap->keycodeOf(0xffe3);
    struct Case {
        const char* name;
        void (x11::X11KeyInjector::*command)();
        std::uint32_t keysym;
    };
    for (const Case& c : {Case{"copy", &x11::X11KeyInjector::copy, 'c'},
                          Case{"paste", &x11::X11KeyInjector::paste, 'v'}}) {
        SCOPED_TRACE(c.name);
        const std::uint8_t key = keymap->keycodeOf(c.keysym);
        (injector.*c.command)();
        const std::vector<Seen> expected = {
            {control, true, false}, {key, true, true}, {key, false, true}, {control, false, true}};
        EXPECT_EQ(receive(expected.size()), expected);
        for (const Seen& s : expected) EXPECT_TRUE(injector.claim(s.keycode, s.down));
        EXPECT_FALSE(injector.claim(key, true)) << "claimed once only";
    }
    EXPECT_FALSE(injector.claim(keymap->keycodeOf('x'), true)) << "a key the user pressed is not the program's";
}

}  // namespace
}  // namespace sivo
