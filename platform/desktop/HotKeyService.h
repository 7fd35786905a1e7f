#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/desktop/HotKeyBackend.h"
#include "platform/desktop/InputEvent.h"

namespace sivo {

// The session's global hot keys, shaped like Carbon's event hot-key service: a
// program registers a key code with a Carbon modifier mask and an id under its
// event target, and presses reach the handlers installed on that target, on the
// main loop. A registered combination is taken from the event stream before any
// tap or application sees it; a combination that some program holds already is
// refused. The combinations are held with the session through a HotKeyBackend.
// Main thread only.
class HotKeyService {
public:
    using Status = std::int32_t;
    static constexpr Status noErr = 0;
    static constexpr Status paramErr = -50;
    static constexpr Status eventNotHandledErr = -9874;
    static constexpr Status eventHotKeyExistsErr = -9878;
    static constexpr Status eventHotKeyInvalidErr = -9879;

    // Carbon's modifier bits.
    static constexpr std::uint32_t cmdKey = 0x100;
    static constexpr std::uint32_t shiftKey = 0x200;
    static constexpr std::uint32_t alphaLock = 0x400;
    static constexpr std::uint32_t optionKey = 0x800;
    static constexpr std::uint32_t controlKey = 0x1000;

    // A registration's signature (four characters) and number.
    struct HotKeyID {
        std::uint32_t signature = 0;
        std::uint32_t id = 0;
        bool operator==(const HotKeyID&) const = default;
    };
    // One program's event target.
    using EventTarget = std::uint32_t;
    using HotKeyRef = std::uint64_t;
    using HandlerRef = std::uint64_t;
    // Told of a press of one of the target's hot keys; answers noErr when it took
    // it, eventNotHandledErr to leave it to the next handler.
    using Handler = std::function<Status(HotKeyID id)>;

    // Without a backend the combinations are kept in this process (LocalHotKeyBackend).
    explicit HotKeyService(std::shared_ptr<HotKeyBackend> backend = nullptr);
    ~HotKeyService();
    HotKeyService(const HotKeyService&) = delete;
    HotKeyService& operator=(const HotKeyService&) = delete;

    // This program's target (the event dispatcher's).
    EventTarget dispatcherTarget() const { return kDispatcherTarget; }
    // A target of another program of the session (tests play other applications).
    EventTarget makeTarget() { return nextTarget_++; }

    Status installHandler(EventTarget target, Handler handler, HandlerRef* handlerRef);
    Status removeHandler(HandlerRef handlerRef);
    Status registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, HotKeyID id, EventTarget target,
                          HotKeyRef* hotKeyRef);
    Status unregisterHotKey(HotKeyRef hotKeyRef);

    // The router's (or the backend's) first look at every event: true when it belongs to a registered
    // combination (its key down, repeats and key up) and goes no further. A fresh key
    // down queues the press for the target's handlers.
    bool take(const InputEvent& event);

    // The Carbon modifier mask of an event's flags.
    static std::uint32_t modifiersOf(std::uint64_t eventFlags);

private:
    static constexpr EventTarget kDispatcherTarget = 1;
    struct Registration {
        std::uint32_t keyCode;
        std::uint32_t modifiers;
        HotKeyID id;
        EventTarget target;
    };
    struct InstalledHandler {
        EventTarget target;
        std::shared_ptr<Handler> handler;
    };
    const Registration* match(const InputEvent& event) const;
    void deliver(EventTarget target, HotKeyID id);

    std::shared_ptr<HotKeyBackend> backend_;
    std::map<HotKeyRef, Registration> hotKeys_;
    std::map<HandlerRef, InstalledHandler> handlers_;
    std::set<std::uint16_t> held_;  // key codes whose down went to a hot key
    EventTarget nextTarget_ = kDispatcherTarget + 1;
    std::uint64_t nextRef_ = 1;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace sivo
