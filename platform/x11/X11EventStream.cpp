#include "platform/x11/X11EventStream.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/MainLoop.h"
#include "platform/base/SystemLog.h"
#include "platform/ui/KeyCodes.h"
#include "platform/x11/X11KeyInjector.h"

namespace sivo::x11 {

namespace {

namespace k = ui::keyCode;
namespace f = event_flags;

struct Modifier {
    std::uint32_t keysym;
    std::uint16_t keyCode;
    std::uint64_t side;  // the device-dependent bit
    std::uint64_t flag;  // the device-independent one
};

// The modifier keys by their unshifted key symbol; AltGr's symbol is the right Option.
constexpr Modifier kModifiers[] = {
    {0xffe1, k::shift, f::leftShift, f::shift},
    {0xffe2, k::rightShift, f::rightShift, f::shift},
    {0xffe3, k::control, f::leftControl, f::control},
    {0xffe4, k::rightControl, f::rightControl, f::control},
    {0xffe9, k::option, f::leftAlternate, f::alternate},
    {0xffea, k::rightOption, f::rightAlternate, f::alternate},
    {0xfe03, k::rightOption, f::rightAlternate, f::alternate},  // ISO_Level3_Shift
    {0xffeb, k::command, f::leftCommand, f::command},
    {0xffec, k::rightCommand, f::rightCommand, f::command},
    {0xffe5, k::capsLock, 0, f::alphaShift},
};

const Modifier* modifierOfKeysym(std::uint32_t keysym) {
    for (const Modifier& m : kModifiers)
        if (m.keysym == keysym) return &m;
    return nullptr;
}

const Modifier* modifierOfKeyCode(std::uint16_t keyCode) {
    for (const Modifier& m : kModifiers)
        if (m.keyCode == keyCode) return &m;
    return nullptr;
}

// What no raw event matched within this many presses never came back.
constexpr std::size_t kRemembered = 64;

}  // namespace

X11EventStream::X11EventStream(X11Connection& connection, const std::string& display,
                               std::shared_ptr<X11KeyInjector> injector)
    : x_(connection),
      listen_(X11Connection::open(display)),
      injector_(std::move(injector)),
      keymap_(connection.connection()) {
    if (!listen_) return;
    xcb_connection_t* c = listen_->connection();
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_input_id);
    if (!extension || !extension->present) return;
    opcode_ = extension->major_opcode;
    // From 2.1 the raw events come whoever grabs the keyboard.
    auto* version = xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr);
    const bool recent =
        version && (version->major_version > 2 || (version->major_version == 2 && version->minor_version >= 1));
    std::free(version);
    if (!recent) return;
    readDevices();

    struct {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } select{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
             XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE |
                 XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE};
    xcb_void_cookie_t selected = xcb_input_xi_select_events_checked(c, listen_->root(), 1, &select.head);
    if (xcb_generic_error_t* error = xcb_request_check(c, selected)) {
        std::free(error);
        return;
    }
    // A selection for every device as well, only to hear of devices coming and going.
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } hierarchy{{XCB_INPUT_DEVICE_ALL, 1}, XCB_INPUT_XI_EVENT_MASK_HIERARCHY};
    xcb_input_xi_select_events(c, listen_->root(), 1, &hierarchy.head);

    // Caps Lock's state is the server's, whatever happened before.
    if (auto* pointer = xcb_query_pointer_reply(c, xcb_query_pointer(c, listen_->root()), nullptr)) {
        capsLock_ = (pointer->mask & XCB_MOD_MASK_LOCK) != 0;
        std::free(pointer);
    }
    const auto screens = listen_->screens();
    if (!screens.empty()) primary_ = screens.front().frame;
    listener_ = listen_->addListener([this](const void* event) { handle(event); });
    listening_ = true;
    listen_->flush();
}

X11EventStream::~X11EventStream() {
    if (listener_) listen_->removeListener(listener_);
    for (const auto& [keyCode, keycode] : grabbed_)
        xcb_ungrab_key(x_.connection(), keycode, x_.root(), XCB_MOD_MASK_ANY);
    if (!grabbed_.empty()) x_.flush();
}

void X11EventStream::readDevices() {
    xcb_connection_t* c = listen_->connection();
    xtestDevices_.clear();
    auto* reply = xcb_input_xi_query_device_reply(c, xcb_input_xi_query_device(c, XCB_INPUT_DEVICE_ALL), nullptr);
    if (!reply) return;
    for (auto it = xcb_input_xi_query_device_infos_iterator(reply); it.rem; xcb_input_xi_device_info_next(&it)) {
        const std::string name(xcb_input_xi_device_info_name(it.data),
                               static_cast<std::size_t>(xcb_input_xi_device_info_name_length(it.data)));
        // The server's "Virtual core XTEST keyboard" and "… pointer" slaves.
        if (name.find("XTEST") != std::string::npos) xtestDevices_.insert(it.data->deviceid);
    }
    std::free(reply);
}

void X11EventStream::handle(const void* e) {
    const auto* generic = static_cast<const xcb_generic_event_t*>(e);
    const std::uint8_t type = generic->response_type & 0x7f;
    if (type == XCB_MAPPING_NOTIFY) {
        keymap_ = X11Keymap(listen_->connection());
        return;
    }
    if (listen_->isScreenChange(e)) {
        const auto screens = listen_->screens();
        if (!screens.empty()) primary_ = screens.front().frame;
        return;
    }
    if (type != XCB_GE_GENERIC) return;
    const auto* ge = static_cast<const xcb_ge_generic_event_t*>(e);
    if (ge->extension != opcode_) return;
    switch (ge->event_type) {
        case XCB_INPUT_HIERARCHY: readDevices(); return;
        case XCB_INPUT_RAW_KEY_PRESS:
        case XCB_INPUT_RAW_KEY_RELEASE: {
            const auto* raw = static_cast<const xcb_input_raw_key_press_event_t*>(e);
            key(static_cast<std::uint8_t>(raw->detail), ge->event_type == XCB_INPUT_RAW_KEY_PRESS,
                xtestDevices_.contains(raw->sourceid));
            return;
        }
        case XCB_INPUT_RAW_BUTTON_PRESS:
        case XCB_INPUT_RAW_BUTTON_RELEASE: {
            const auto* raw = static_cast<const xcb_input_raw_button_press_event_t*>(e);
            button(raw->detail, ge->event_type == XCB_INPUT_RAW_BUTTON_PRESS, xtestDevices_.contains(raw->sourceid));
            return;
        }
        default: return;
    }
}

bool X11EventStream::ownEvent(bool isButton, std::uint32_t detail, bool down, bool fromXTest) {
    if (!fromXTest) return false;
    if (auto found = std::find(sent_.begin(), sent_.end(), Sent{isButton, detail, down}); found != sent_.end()) {
        sent_.erase(found);
        return true;
    }
    return !isButton && injector_ && injector_->claim(static_cast<std::uint8_t>(detail), down);
}

std::uint64_t X11EventStream::flags() const {
    std::uint64_t out = capsLock_ ? f::alphaShift : 0;
    for (std::uint16_t keyCode : heldModifiers_)
        if (const Modifier* m = modifierOfKeyCode(keyCode)) out |= m->side | m->flag;
    return out;
}

void X11EventStream::key(std::uint8_t keycode, bool down, bool fromXTest) {
    const bool own = ownEvent(false, keycode, down, fromXTest);
    const bool repeat = down && down_.contains(keycode);
    if (down)
        down_.insert(keycode);
    else
        down_.erase(keycode);
    const std::uint32_t keysym = keymap_.keysymOf(keycode);
    InputEvent event;
    if (const Modifier* m = modifierOfKeysym(keysym)) {
        if (m->keyCode == k::capsLock) {
            // One change per toggle, on the press.
            if (!down || repeat) return;
            capsLock_ = !capsLock_;
        } else {
            if (repeat) return;
            if (down)
                heldModifiers_.insert(m->keyCode);
            else
                heldModifiers_.erase(m->keyCode);
        }
        event = InputEvent::flagsChanged(m->keyCode, flags());
    } else {
        const auto virtualKey = X11Keymap::virtualKeyOfKeysym(keysym);
        if (!virtualKey) return;
        event = InputEvent::keyboard(*virtualKey, down, flags());
        if (repeat) event.setIntegerValueField(event_field::keyboardEventAutorepeat, 1);
    }
    if (own) event.setIntegerValueField(event_field::eventSourceUserData, InputEvent::kSivoUserData);
    deliver(std::move(event));
}

Point X11EventStream::pointer() {
    xcb_connection_t* c = listen_->connection();
    auto* reply = xcb_query_pointer_reply(c, xcb_query_pointer(c, listen_->root()), nullptr);
    if (!reply) return {};
    const Point p = listen_->fromRoot(reply->root_x, reply->root_y);
    std::free(reply);
    // From the y-up points to the main screen's top-left origin, y down.
    return {p.x - primary_.minX(), primary_.maxY() - p.y};
}

void X11EventStream::button(std::uint32_t number, bool down, bool fromXTest) {
    const bool own = ownEvent(true, number, down, fromXTest);
    InputEvent event;
    if (number >= 4 && number <= 7) {
        // A wheel notch is a press and a release; the press is the scroll.
        if (!down) return;
        event = InputEvent::mouse(event_type::scrollWheel, pointer());
        const std::int64_t delta = number == 4 || number == 6 ? 1 : -1;
        event.setIntegerValueField(
            number <= 5 ? event_field::scrollWheelEventDeltaAxis1 : event_field::scrollWheelEventDeltaAxis2, delta);
    } else {
        std::uint32_t type = 0;
        if (number == 1)
            type = down ? event_type::leftMouseDown : event_type::leftMouseUp;
        else if (number == 3)
            type = down ? event_type::rightMouseDown : event_type::rightMouseUp;
        else
            type = down ? event_type::otherMouseDown : event_type::otherMouseUp;
        event = InputEvent::mouse(type, pointer());
    }
    event.setFlags(flags());
    if (own) event.setIntegerValueField(event_field::eventSourceUserData, InputEvent::kSivoUserData);
    deliver(std::move(event));
}

void X11EventStream::deliver(InputEvent event) {
    if (sink_) sink_(std::move(event));
}

void X11EventStream::grabKey(std::uint16_t keyCode) {
    if (grabbed_.contains(keyCode)) return;
    const Modifier* m = modifierOfKeyCode(keyCode);
    const std::uint8_t keycode = keymap_.keycodeOf(m ? m->keysym : X11Keymap::keysymOfVirtualKey(keyCode));
    if (!keycode) return;
    xcb_connection_t* c = x_.connection();
    // Every modifier state, so Shift+Escape is held as well; the events come
    // through the raw ones, the grab only keeps the key from the focused window.
    xcb_void_cookie_t cookie =
        xcb_grab_key_checked(c, 0, x_.root(), XCB_MOD_MASK_ANY, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
        std::free(error);
        SystemLog::write("Sivo: key " + std::to_string(keyCode) + " is held by another program");
        return;
    }
    grabbed_[keyCode] = keycode;
}

void X11EventStream::ungrabKey(std::uint16_t keyCode) {
    auto found = grabbed_.find(keyCode);
    if (found == grabbed_.end()) return;
    xcb_ungrab_key(x_.connection(), found->second, x_.root(), XCB_MOD_MASK_ANY);
    grabbed_.erase(found);
    x_.flush();
}

void X11EventStream::inject(InputEvent event) {
    // XCB and the remembered presses belong to the main loop.
    MainLoop::main().post([this, alive = std::weak_ptr<bool>(alive_), event = std::move(event)] {
        if (alive.lock()) send(event);
    });
}

void X11EventStream::fake(bool isButton, std::uint32_t detail, bool down) {
    std::uint8_t type = 0;
    if (isButton)
        type = down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE;
    else
        type = down ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
    xcb_test_fake_input(x_.connection(), type, static_cast<std::uint8_t>(detail), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sent_.push_back({isButton, detail, down});
    while (sent_.size() > kRemembered) sent_.pop_front();
}

void X11EventStream::send(const InputEvent& event) {
    const std::uint32_t type = event.type();
    if (type == event_type::keyDown || type == event_type::keyUp || type == event_type::flagsChanged) {
        const Modifier* m = modifierOfKeyCode(event.keyCode());
        const std::uint8_t keycode = keymap_.keycodeOf(m ? m->keysym : X11Keymap::keysymOfVirtualKey(event.keyCode()));
        if (!keycode) return;
        if (type != event_type::flagsChanged) {
            fake(false, keycode, type == event_type::keyDown);
        } else if (!m) {
            return;
        } else if (m->keyCode == k::capsLock) {
            fake(false, keycode, true);
            fake(false, keycode, false);
        } else {
            fake(false, keycode, (event.flags() & (m->side ? m->side : m->flag)) != 0);
        }
    } else {
        std::uint32_t number = 0;
        bool down = true, notch = false;
        switch (type) {
            case event_type::leftMouseDown: number = 1; break;
            case event_type::leftMouseUp: number = 1, down = false; break;
            case event_type::rightMouseDown: number = 3; break;
            case event_type::rightMouseUp: number = 3, down = false; break;
            case event_type::otherMouseDown: number = 2; break;
            case event_type::otherMouseUp: number = 2, down = false; break;
            case event_type::scrollWheel: {
                notch = true;
                const std::int64_t vertical = event.integerValueField(event_field::scrollWheelEventDeltaAxis1);
                const std::int64_t horizontal = event.integerValueField(event_field::scrollWheelEventDeltaAxis2);
                if (vertical)
                    number = vertical > 0 ? 4 : 5;
                else if (horizontal)
                    number = horizontal > 0 ? 6 : 7;
                break;
            }
            default: break;
        }
        if (!number) return;
        // The pointer goes where the event happens first.
        const Point at = x_.toRoot({event.location().x + primary_.minX(), primary_.maxY() - event.location().y});
        xcb_test_fake_input(x_.connection(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, x_.root(),
                            static_cast<std::int16_t>(at.x), static_cast<std::int16_t>(at.y), 0);
        fake(true, number, down);
        if (notch) fake(true, number, false);
    }
    x_.flush();
}

}  // namespace sivo::x11
