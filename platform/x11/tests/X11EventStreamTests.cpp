#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/base/MainLoop.h"
#include "platform/desktop/InputEvent.h"
#include "platform/ui/KeyCodes.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11EventStream.h"
#include "platform/x11/X11KeyInjector.h"
#include "platform/x11/X11Keymap.h"
#include "testing/x11/FocusedWindow.h"
#include "testing/x11/PrivateXServer.h"

namespace sivo {
namespace {

namespace k = ui::keyCode;
namespace f = event_flags;

constexpr std::uint32_t kShiftL = 0xffe1, kShiftR = 0xffe2, kControlL = 0xffe3, kAltL = 0xffe9, kCapsLock = 0xffe5,
                        kEscape = 0xff1b;

// What the sink was told of an event, in a form a failure prints.
struct Seen {
    std::uint32_t type;
    std::uint16_t keyCode;
    std::uint64_t flags;
    bool own = false;
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << "{type " << s.type << " key " << s.keyCode << " flags 0x" << std::hex << s.flags << std::dec
               << (s.own ? " own" : "") << "}";
}

// The stream on a private X server, and another client pressing keys and buttons
// through XTEST as the user's keyboard and mouse would.
class X11EventStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xserver.running()) GTEST_SKIP() << "Xvfb cannot be started";
        connection = x11::X11Connection::open(xserver.display());
        ASSERT_TRUE(connection);
        stream = std::make_unique<x11::X11EventStream>(*connection, xserver.display());
        ASSERT_TRUE(stream->isListening()) << "XInput 2 on Xvfb";
        stream->monitor([this](InputEvent event) { events.push_back(std::move(event)); });
        user = xcb_connect(xserver.display().c_str(), nullptr);
        keymap = std::make_unique<x11::X11Keymap>(user);
    }
    void TearDown() override {
        stream.reset();
        connection.reset();
        if (user) xcb_disconnect(user);
    }

    void press(std::uint32_t keysym, bool down) {
        const std::uint8_t keycode = keymap->keycodeOf(keysym);
        ASSERT_NE(keycode, 0) << keysym;
        xcb_test_fake_input(user, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(user);
    }
    void tap(std::uint32_t keysym) {
        press(keysym, true);
        press(keysym, false);
    }
    void buttonAt(int x, int y, std::uint8_t button) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(user)).data;
        xcb_test_fake_input(user, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen->root, static_cast<std::int16_t>(x),
                            static_cast<std::int16_t>(y), 0);
        xcb_test_fake_input(user, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(user, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(user);
    }

    // The sink's events once `count` came (or ten seconds passed), then cleared.
    std::vector<Seen> take(std::size_t count) {
        loop.runUntil([&] { return events.size() >= count; }, 10);
        std::vector<Seen> out;
        for (const InputEvent& e : events) out.push_back({e.type(), e.keyCode(), e.flags(), e.isFromSivo()});
        events.clear();
        return out;
    }

    testing::PrivateXServer xserver{640, 480};
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    std::unique_ptr<x11::X11Connection> connection;
    std::unique_ptr<x11::X11EventStream> stream;
    std::vector<InputEvent> events;
    xcb_connection_t* user = nullptr;
    std::unique_ptr<x11::X11Keymap> keymap;
};

// Keys come with the modifiers held; modifier keys as flag changes carrying the
// flags after the change, each side its own key and bit; Caps Lock once per toggle.
TEST_F(X11EventStreamTest, KeysAndModifiersOfAnotherClientComeInOrderWithTheirFlags) {
    struct Press {
        std::uint32_t keysym;
        bool down;
    };
    const std::vector<Press> presses = {
        {kShiftL, true},   {'a', true},        {'a', false},       {kShiftL, false},  // a left Shift with a
        {kShiftR, true},   {kShiftR, false},                                          // a right Shift tap
        {kControlL, true}, {kAltL, true},      {'m', true},        {'m', false},      // Control+Option+M
        {kAltL, false},    {kControlL, false}, {kCapsLock, true},  {kCapsLock, false}, {'z', true},
        {'z', false},      {kCapsLock, true},  {kCapsLock, false}, {kEscape, true},    {kEscape, false},
    };
    const std::uint64_t ctrl = f::control | f::leftControl, alt = f::alternate | f::leftAlternate;
    const std::vector<Seen> expected = {
        {event_type::flagsChanged, k::shift, f::shift | f::leftShift},
        {event_type::keyDown, 0, f::shift | f::leftShift},
        {event_type::keyUp, 0, f::shift | f::leftShift},
        {event_type::flagsChanged, k::shift, 0},
        {event_type::flagsChanged, k::rightShift, f::shift | f::rightShift},
        {event_type::flagsChanged, k::rightShift, 0},
        {event_type::flagsChanged, k::control, ctrl},
        {event_type::flagsChanged, k::option, ctrl | alt},
        {event_type::keyDown, 46, ctrl | alt},
        {event_type::keyUp, 46, ctrl | alt},
        {event_type::flagsChanged, k::option, ctrl},
        {event_type::flagsChanged, k::control, 0},
        {event_type::flagsChanged, k::capsLock, f::alphaShift},
        {event_type::keyDown, 6, f::alphaShift},
        {event_type::keyUp, 6, f::alphaShift},
        {event_type::flagsChanged, k::capsLock, 0},
        {event_type::keyDown, k::escape, 0},
        {event_type::keyUp, k::escape, 0},
    };
    for (const Press& p : presses) press(p.keysym, p.down);
    EXPECT_EQ(take(expected.size()), expected);
}

// Clicks and wheel notches anywhere on the screen, for the global monitors: a
// click where the pointer is, a notch as one scroll event on its axis.
TEST_F(X11EventStreamTest, ClicksAndWheelNotchesAreSeenWhereThePointerIs) {
    // Each click is read before the pointer moves on.
    for (auto [x, y, button, count] :
         {std::tuple{120, 70, 1, 2u}, {10, 20, 3, 4u}, {200, 100, 4, 5u}, {200, 100, 7, 6u}}) {
        buttonAt(x, y, static_cast<std::uint8_t>(button));
        loop.runUntil([&, count = count] { return events.size() >= count; }, 10);
    }
    ASSERT_EQ(events.size(), 6u);
    struct Expected {
        std::uint32_t type;
        Point at;
        int axis = 0;
        std::int64_t delta = 0;
    };
    const Expected expected[] = {
        {event_type::leftMouseDown, {120, 70}},
        {event_type::leftMouseUp, {120, 70}},
        {event_type::rightMouseDown, {10, 20}},
        {event_type::rightMouseUp, {10, 20}},
        {event_type::scrollWheel, {200, 100}, event_field::scrollWheelEventDeltaAxis1, 1},
        {event_type::scrollWheel, {200, 100}, event_field::scrollWheelEventDeltaAxis2, -1},
    };
    for (std::size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].type(), expected[i].type);
        EXPECT_EQ(events[i].location(), expected[i].at);
        if (expected[i].axis) {
            EXPECT_EQ(events[i].integerValueField(expected[i].axis), expected[i].delta);
        }
        EXPECT_FALSE(events[i].isFromSivo());
    }
}

// What the program pressed itself (injected, or the key injector's copy) comes back
// with its mark; the same key pressed by another client through XTEST does not.
TEST_F(X11EventStreamTest, TheProgramsOwnPressesComeBackMarked) {
    auto injector = std::make_shared<x11::X11KeyInjector>(*connection);
    stream = std::make_unique<x11::X11EventStream>(*connection, xserver.display(), injector);
    stream->monitor([this](InputEvent event) { events.push_back(std::move(event)); });

    stream->inject(InputEvent::keyboard(7, true));  // x
    stream->inject(InputEvent::keyboard(7, false));
    EXPECT_EQ(take(2), (std::vector<Seen>{{event_type::keyDown, 7, 0, true}, {event_type::keyUp, 7, 0, true}}));

    tap('x');
    EXPECT_EQ(take(2), (std::vector<Seen>{{event_type::keyDown, 7, 0}, {event_type::keyUp, 7, 0}}));

    injector->copy();
    const std::uint64_t ctrl = f::control | f::leftControl;
    EXPECT_EQ(take(4), (std::vector<Seen>{{event_type::flagsChanged, k::control, ctrl, true},
                                          {event_type::keyDown, 8, ctrl, true},
                                          {event_type::keyUp, 8, ctrl, true},
                                          {event_type::flagsChanged, k::control, 0, true}}));

    // A modifier and a click injected as events.
    stream->inject(InputEvent::flagsChanged(k::rightShift, f::shift | f::rightShift));
    stream->inject(InputEvent::flagsChanged(k::rightShift, 0));
    stream->inject(InputEvent::mouse(event_type::leftMouseDown, {30, 40}));
    stream->inject(InputEvent::mouse(event_type::leftMouseUp, {30, 40}));
    EXPECT_EQ(take(4), (std::vector<Seen>{{event_type::flagsChanged, k::rightShift, f::shift | f::rightShift, true},
                                          {event_type::flagsChanged, k::rightShift, 0, true},
                                          {event_type::leftMouseDown, 0, 0, true},
                                          {event_type::leftMouseUp, 0, 0, true}}));
}

// While Escape is grabbed (with any modifiers) the focused window does not get it and
// the stream sees it once; after the grab it reaches the window again.
TEST_F(X11EventStreamTest, AGrabbedKeyIsKeptFromTheFocusedWindowAndSeenOnce) {
    testing::FocusedWindow app(xserver.display());
    const std::uint8_t escape = keymap->keycodeOf(kEscape), a = keymap->keycodeOf('a'),
                       shift = keymap->keycodeOf(kShiftL);

    stream->grabKey(k::escape);
    stream->grabKey(k::escape);  // once is enough
    tap(kEscape);
    press(kShiftL, true);
    tap(kEscape);
    press(kShiftL, false);
    tap('a');  // the last one: anything seen twice would come before it
    const std::uint64_t shifted = f::shift | f::leftShift;
    EXPECT_EQ(take(8), (std::vector<Seen>{{event_type::keyDown, k::escape, 0},
                                          {event_type::keyUp, k::escape, 0},
                                          {event_type::flagsChanged, k::shift, shifted},
                                          {event_type::keyDown, k::escape, shifted},
                                          {event_type::keyUp, k::escape, shifted},
                                          {event_type::flagsChanged, k::shift, 0},
                                          {event_type::keyDown, 0, 0},
                                          {event_type::keyUp, 0, 0}}));
    EXPECT_EQ(app.presses(), (std::vector<std::uint8_t>{shift, a}));

    stream->ungrabKey(k::escape);
    tap(kEscape);
    EXPECT_EQ(take(2), (std::vector<Seen>{{event_type::keyDown, k::escape, 0}, {event_type::keyUp, k::escape, 0}}));
    EXPECT_EQ(app.presses(), (std::vector<std::uint8_t>{shift, a, escape}));
}

}  // namespace
}  // namespace sivo
