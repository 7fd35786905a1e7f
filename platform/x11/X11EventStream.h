#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/base/Geometry.h"
#include "platform/desktop/EventStream.h"
#include "platform/desktop/InputEvent.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Keymap.h"

namespace sivo::x11 {

class X11KeyInjector;

// The session's keyboard and pointer as XInput2's raw events on the root window:
// every key and modifier whichever window has the focus (also while some client
// grabs the keyboard), clicks and wheel notches anywhere. They only watch: a key
// still reaches its window, except one grabbed here (grabKey, a key grab on the root
// with every modifier state), which comes to this program alone while held. Raw
// events carry no modifier state, so the stream keeps the modifiers' state itself:
// keys come with the modifiers held, modifier keys as flags-changed events, left and
// right apart. Keys and buttons that this program pressed through XTEST (inject(),
// or the key injector's copy and paste) come back with the program's mark; XTEST's
// own device tells them from the user's, the remembered presses from another
// client's. Events go to the sink on the main loop, in the server's order; a click's
// location is where the pointer is when its event is read.
//
// The stream listens on a connection of its own: the server gives the client that
// holds a grab the grabbed keys' raw events only through the grab (as core events),
// so a listener that grabbed (or shares its connection with the hot keys' grabs)
// would miss a grabbed key's release. The grabs and XTEST go through `connection`.
class X11EventStream final : public EventStream {
public:
    // `display`: the display to listen on (empty: $DISPLAY); `injector`: the key
    // injector whose keys are the program's own as well (or null).
    explicit X11EventStream(X11Connection& connection, const std::string& display = {},
                            std::shared_ptr<X11KeyInjector> injector = nullptr);
    ~X11EventStream() override;
    X11EventStream(const X11EventStream&) = delete;
    X11EventStream& operator=(const X11EventStream&) = delete;

    // False when the server has no XInput 2.1: nothing is ever seen then.
    bool isListening() const { return listening_; }

    void monitor(Sink sink) override { sink_ = std::move(sink); }
    void grabKey(std::uint16_t keyCode) override;
    void ungrabKey(std::uint16_t keyCode) override;
    // Keys (their own key only: held modifiers stay as they are), modifier keys
    // (pressed when the flags have the key's flag, released otherwise; Caps Lock
    // toggles), clicks at the event's location and wheel notches, through XTEST.
    void inject(InputEvent event) override;

private:
    struct Sent {
        bool button;
        std::uint32_t detail;
        bool down;
        bool operator==(const Sent&) const = default;
    };
    void handle(const void* event);
    void key(std::uint8_t keycode, bool down, bool fromXTest);
    void button(std::uint32_t number, bool down, bool fromXTest);
    void send(const InputEvent& event);
    void fake(bool button, std::uint32_t detail, bool down);
    bool ownEvent(bool button, std::uint32_t detail, bool down, bool fromXTest);
    void deliver(InputEvent event);
    std::uint64_t flags() const;
    Point pointer();
    void readDevices();

    X11Connection& x_;
    std::unique_ptr<X11Connection> listen_;
    std::shared_ptr<X11KeyInjector> injector_;
    X11Keymap keymap_;
    Sink sink_;
    bool listening_ = false;
    std::uint8_t opcode_ = 0;  // XInput's major opcode
    int listener_ = 0;
    std::set<std::uint16_t> xtestDevices_;
    std::map<std::uint16_t, std::uint8_t> grabbed_;  // key code → server key code
    std::set<std::uint8_t> down_;                    // server key codes held
    std::set<std::uint16_t> heldModifiers_;          // their key codes
    bool capsLock_ = false;
    std::deque<Sent> sent_;
    Rect primary_;  // in y-up points
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace sivo::x11
