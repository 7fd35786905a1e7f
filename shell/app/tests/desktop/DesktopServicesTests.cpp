#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/MainLoop.h"
#include "platform/base/SystemLog.h"
#include "platform/desktop/AccessibilityTrust.h"
#include "platform/desktop/InputRouter.h"
#include "platform/x11/X11Keymap.h"
#include "shell/app/DesktopServices.h"
#include "testing/doubles/ScopedEnv.h"
#include "testing/x11/PrivateXServer.h"

namespace sivo {
namespace {

bool logged(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// With a display, the input method's desktop takes the display's hot keys, event
// stream and key injection, says so, and a combination registered on the process's
// router is a grab on that display whose presses reach the handler once each, while
// the taps see the rest of the keyboard.
TEST(DesktopServicesOnADisplay, TheInputMethodsHotKeysAreTheDisplaysAndTheLogSaysWhichBackendEachServiceTook) {
    testing::PrivateXServer xserver{320, 240};
    if (!xserver.running()) GTEST_SKIP() << "Xvfb cannot be started";
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    testing::ScopedEnv display("DISPLAY", xserver.display().c_str());
    testing::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    std::vector<std::string> lines;
    SystemLog::setSink([&](const std::string& line) { lines.push_back(line); });

    installDesktop(DesktopKind::desktop);
    SystemLog::setSink(nullptr);
    EXPECT_TRUE(logged(lines, "Sivo: hot keys: X display key grabs"));
    EXPECT_TRUE(logged(lines, "Sivo: key injection: X display XTEST"));
    EXPECT_TRUE(logged(lines, "Sivo: event stream: X display XInput2"));
    EXPECT_TRUE(logged(lines, "Sivo: pasteboard: X display CLIPBOARD"));
    EXPECT_TRUE(logged(lines, "Sivo: running applications: X display window manager"));
    EXPECT_TRUE(logged(lines, "Sivo: accessibility: AT-SPI accessibility bus"));
    EXPECT_TRUE(logged(lines, "Sivo: accessibility trust: AT-SPI accessibility bus on the session bus"));
    // No session bus here: no accessibility bus, so the process is not trusted.
    EXPECT_FALSE(AccessibilityTrust::shared().isTrusted());

    HotKeyService& hotKeys = InputRouter::shared().hotKeys();
    std::vector<std::uint32_t> pressed;
    HotKeyService::HandlerRef handler;
    ASSERT_EQ(hotKeys.installHandler(
                  hotKeys.dispatcherTarget(),
                  [&](HotKeyService::HotKeyID id) {
                      pressed.push_back(id.id);
                      return HotKeyService::noErr;
                  },
                  &handler),
              HotKeyService::noErr);
    HotKeyService::HotKeyRef ref;
    ASSERT_EQ(hotKeys.registerHotKey(46, HotKeyService::optionKey, {0x6D746E67 /* "mtng" */, 1},
                                     hotKeys.dispatcherTarget(), &ref),
              HotKeyService::noErr);

    std::vector<std::uint16_t> keysSeen;
    auto tap = InputRouter::shared().createTap(TapPlacement::headInsert, TapOptions::listenOnly,
                                               eventMaskBit(event_type::keyDown), [&](std::uint32_t, InputEvent& e) {
                                                   keysSeen.push_back(e.keyCode());
                                                   return TapDisposition::pass;
                                               });
    ASSERT_TRUE(tap);

    // Another client of the display: the grab is the program's, and Option+M typed
    // on the keyboard comes to the handler, once; X typed after it reaches the tap.
    xcb_connection_t* other = xcb_connect(xserver.display().c_str(), nullptr);
    x11::X11Keymap keymap(other);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    xcb_generic_error_t* refused =
        xcb_request_check(other, xcb_grab_key_checked(other, 1, root, XCB_MOD_MASK_1, keymap.keycodeOf('m'),
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    EXPECT_NE(refused, nullptr);
    std::free(refused);
    for (auto [keysym, down] : {std::pair<std::uint32_t, bool>{0xffe9, true},
                                {'m', true},
                                {'m', false},
                                {0xffe9, false},
                                {'x', true},
                                {'x', false}})
        xcb_test_fake_input(other, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keymap.keycodeOf(keysym), XCB_CURRENT_TIME,
                            XCB_NONE, 0, 0, 0);
    xcb_flush(other);
    EXPECT_TRUE(loop.runUntil([&] { return !pressed.empty() && !keysSeen.empty(); }, 10.0));
    loop.runUntilIdle();
    EXPECT_EQ(pressed, std::vector<std::uint32_t>{1}) << "one press, one call";
    EXPECT_EQ(keysSeen, std::vector<std::uint16_t>{7}) << "the hot key goes to no tap";
    tap->invalidate();

    EXPECT_EQ(hotKeys.unregisterHotKey(ref), HotKeyService::noErr);
    installDesktop(DesktopKind::scripted);
    xcb_disconnect(other);
}

}  // namespace
}  // namespace sivo
