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
#include "testing/x11/FocusedWindow.h"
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
        app = std::make_unique<testing::FocusedWindow>(xserver.display());
        keymap = std::make_unique<x11::X11Keymap>(app->connection());
    }
    void TearDown() override { connection.reset(); }

    // The window's next key events, until `count` came (or ten seconds passed).
    std::vector<Seen> receive(std::size_t count) {
        const auto& keys = app->keys(taken + count);
        std::vector<Seen> out;
        for (; taken < keys.size(); ++taken)
            out.push_back({keys[taken].keycode, keys[taken].down, (keys[taken].state & XCB_MOD_MASK_CONTROL) != 0});
        return out;
    }

    testing::PrivateXServer xserver{320, 240};
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    std::unique_ptr<x11::X11Connection> connection;
    std::unique_ptr<testing::FocusedWindow> app;
    std::size_t taken = 0;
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
