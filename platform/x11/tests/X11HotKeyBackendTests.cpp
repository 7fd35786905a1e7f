#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/base/MainLoop.h"
#include "platform/desktop/InputRouter.h"
#include "platform/desktop/ScriptedEventStream.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11HotKeyBackend.h"
#include "platform/x11/X11Keymap.h"
#include "testing/x11/PrivateXServer.h"

namespace sivo {
namespace {

constexpr std::uint16_t kKeyM = 46;
constexpr std::uint16_t kKeyN = 45;
constexpr std::uint32_t kAltL = 0xffe9, kCapsLock = 0xffe5, kNumLock = 0xff7f;

// The program's hot keys on a private X server, pressed by another client through
// XTEST as a keyboard would.
class X11HotKeys : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xserver.running()) GTEST_SKIP() << "Xvfb cannot be started";
        connection = x11::X11Connection::open(xserver.display());
        ASSERT_TRUE(connection);
        backend = std::make_shared<x11::X11HotKeyBackend>(*connection);
        router = InputRouter::make(std::make_shared<ScriptedEventStream>(), backend);
        backend->setSink([this](InputEvent event) { router->dispatch(std::move(event)); });
        router->setApplication([this](const InputEvent& event) { reachedApplication.push_back(event); });
        HotKeyService::HandlerRef handler;
        ASSERT_EQ(router->hotKeys().installHandler(
                      router->hotKeys().dispatcherTarget(),
                      [this](HotKeyService::HotKeyID id) {
                          pressed.push_back(id.id);
                          return HotKeyService::noErr;
                      },
                      &handler),
                  HotKeyService::noErr);
        other = xcb_connect(xserver.display().c_str(), nullptr);
        keymap = std::make_unique<x11::X11Keymap>(other);
        otherRoot = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    }
    void TearDown() override {
        router.reset();
        backend.reset();
        connection.reset();
        if (other) xcb_disconnect(other);
    }

    HotKeyService::Status registerKey(std::uint16_t keyCode, std::uint32_t modifiers, std::uint32_t id,
                                      HotKeyService::HotKeyRef* ref) {
        return router->hotKeys().registerHotKey(keyCode, modifiers, {0x7369766F /* "sivo" */, id},
                                                router->hotKeys().dispatcherTarget(), ref);
    }

    void key(std::uint32_t keysym, bool down) {
        xcb_test_fake_input(other, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keymap->keycodeOf(keysym),
                            XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    void tap(std::uint32_t keysym) {
        key(keysym, true);
        key(keysym, false);
    }
    // Option+M as the user types it.
    void typeOptionM() {
        key(kAltL, true);
        tap('m');
        key(kAltL, false);
        std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
    }

    // Another client's grab of Alt plus the key, as another program's hot key.
    bool otherGrabs(std::uint32_t keysym) {
        auto cookie = xcb_grab_key_checked(other, 1, otherRoot, XCB_MOD_MASK_1, keymap->keycodeOf(keysym),
                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t* error = xcb_request_check(other, cookie);
        std::free(error);
        return error == nullptr;
    }

    testing::PrivateXServer xserver{320, 240};
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    std::unique_ptr<x11::X11Connection> connection;
    std::shared_ptr<x11::X11HotKeyBackend> backend;
    std::shared_ptr<InputRouter> router;
    std::vector<std::uint32_t> pressed;
    std::vector<InputEvent> reachedApplication;
    xcb_connection_t* other = nullptr;
    xcb_window_t otherRoot = 0;
    std::unique_ptr<x11::X11Keymap> keymap;
};

// A registered combination fires its handler once per press, whatever the lock keys
// say, and none of its events reach the application.
TEST_F(X11HotKeys, OptionMFiresOncePerPressWithTheLockKeysInAnyState) {
    HotKeyService::HotKeyRef ref;
    ASSERT_EQ(registerKey(kKeyM, HotKeyService::optionKey, 7, &ref), HotKeyService::noErr);
    struct Case {
        const char* name;
        std::uint32_t lock;  // toggled on before and off after, 0 for none
    };
    for (const Case& c : {Case{"no lock", 0}, Case{"Caps Lock on", kCapsLock}, Case{"Num Lock on", kNumLock}}) {
        SCOPED_TRACE(c.name);
        pressed.clear();
        if (c.lock) tap(c.lock);
        typeOptionM();
        EXPECT_TRUE(loop.runUntil([&] { return !pressed.empty(); }, 10.0));
        if (c.lock) tap(c.lock);
        // Whatever else came is in before a round trip of the program's own.
        connection->sync();
        connection->dispatch();
        loop.runUntilIdle();
        EXPECT_EQ(pressed, std::vector<std::uint32_t>{7});
    }
    EXPECT_TRUE(reachedApplication.empty()) << "the hot key's events go no further than the service";
}

// Another client's grab refuses the combination; an unregistered one is the
// session's again, and presses of it no longer reach the program.
TEST_F(X11HotKeys, HeldElsewhereIsRefusedAndUnregisteringReleasesTheGrab) {
    ASSERT_TRUE(otherGrabs('n'));
    HotKeyService::HotKeyRef ref;
    EXPECT_EQ(registerKey(kKeyN, HotKeyService::optionKey, 1, &ref), HotKeyService::eventHotKeyExistsErr);
    EXPECT_EQ(registerKey(kKeyN, HotKeyService::optionKey | HotKeyService::shiftKey, 2, &ref), HotKeyService::noErr)
        << "another combination of the same key is free";

    ASSERT_EQ(registerKey(kKeyM, HotKeyService::optionKey, 3, &ref), HotKeyService::noErr);
    EXPECT_FALSE(otherGrabs('m')) << "the program holds Option+M";
    EXPECT_EQ(router->hotKeys().unregisterHotKey(ref), HotKeyService::noErr);
    connection->sync();
    EXPECT_TRUE(otherGrabs('m')) << "released on unregister";

    // The other client holds it now: its press never comes to the program.
    typeOptionM();
    connection->sync();
    connection->dispatch();
    loop.runUntilIdle();
    EXPECT_TRUE(pressed.empty());
}

}  // namespace
}  // namespace sivo
