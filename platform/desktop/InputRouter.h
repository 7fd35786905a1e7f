#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/desktop/EventStream.h"
#include "platform/desktop/HotKeyService.h"
#include "platform/desktop/InputEvent.h"

namespace sivo {

class InputRouter;

enum class TapPlacement { headInsert, tailAppend };
// An active tap may drop or change events; a listen-only tap sees copies.
enum class TapOptions { defaultTap, listenOnly };
enum class TapDisposition { pass, drop };

// What a tap's callback sees: the event's type (or one of the tap-disabled types)
// and the event itself, which an active tap may change before it passes on.
using TapCallback = std::function<TapDisposition(std::uint32_t type, InputEvent& event)>;

// One event tap on the session's stream (the platform's tap port). Created enabled;
// invalidate() takes it off the stream.
class EventTap {
public:
    bool isEnabled() const { return enabled_ && valid_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isValid() const { return valid_; }
    // Takes the tap off the stream. Inside a dispatch the tap sees no further events
    // and goes, with its callback, once the dispatch returns.
    void invalidate();

    TapOptions options() const { return options_; }
    std::uint64_t eventMask() const { return mask_; }

private:
    friend class InputRouter;
    struct Private {};

public:
    EventTap(Private, std::weak_ptr<InputRouter> router, TapOptions options, std::uint64_t mask, TapCallback callback)
        : router_(std::move(router)), options_(options), mask_(mask), callback_(std::move(callback)) {}

private:
    std::weak_ptr<InputRouter> router_;
    TapOptions options_;
    std::uint64_t mask_;
    TapCallback callback_;
    bool enabled_ = true;
    bool valid_ = true;
};

// The session's event stream as the program sees it. Every event, from the
// keyboard and pointer or posted by a program, first meets the session's hot keys
// (a registered combination goes no further), then runs through the taps in their
// order (a head-inserted tap goes before every earlier one), where an active tap may
// drop it, and then reaches the frontmost application. The events come from an
// EventStream, which also carries the program's own events out and holds its key
// grabs. Main thread only, except post().
class InputRouter : public std::enable_shared_from_this<InputRouter> {
public:
    using Application = std::function<void(const InputEvent&)>;

    // Without backends: a ScriptedEventStream and the hot keys kept in this process.
    static std::shared_ptr<InputRouter> make(std::shared_ptr<EventStream> stream = nullptr,
                                             std::shared_ptr<HotKeyBackend> hotKeys = nullptr);
    // The process's router, installed by the program's composition root (tests
    // install their own); setShared(nullptr) puts back a plain make().
    static InputRouter& shared();
    static void setShared(std::shared_ptr<InputRouter> router);

    // A tap at the session level for the event types in `eventMask`; nothing when the
    // system refuses (setRefusesTaps).
    std::shared_ptr<EventTap> createTap(TapPlacement placement, TapOptions options, std::uint64_t eventMask,
                                        TapCallback callback);

    // An event from the hardware: stamped with the loop's time when it has none,
    // offered to the hot keys, run through the taps, then handed to the application.
    // True when it got there.
    bool dispatch(InputEvent event);
    // A program's event, injected into the session's stream: it comes back (on the
    // main loop) and is dispatched like one from the hardware.
    void post(InputEvent event);

    // While the grab lives, the key (any modifiers) comes to this program's taps
    // before any application sees it; the stream holds the key while any grab of it
    // lives.
    class KeyGrab {
    public:
        KeyGrab(std::weak_ptr<InputRouter> router, std::uint16_t keyCode)
            : router_(std::move(router)), keyCode_(keyCode) {}
        ~KeyGrab();
        KeyGrab(const KeyGrab&) = delete;
        KeyGrab& operator=(const KeyGrab&) = delete;
        std::uint16_t keyCode() const { return keyCode_; }

    private:
        std::weak_ptr<InputRouter> router_;
        std::uint16_t keyCode_;
    };
    std::shared_ptr<KeyGrab> grabKey(std::uint16_t keyCode);

    EventStream& stream() { return *stream_; }

    // The session's global hot keys.
    HotKeyService& hotKeys() { return hotKeys_; }

    // Where events that pass every tap go (the frontmost application).
    void setApplication(Application application) { application_ = std::move(application); }

    // The system switches a tap off (its callback was too slow, or the user's input
    // did it) and tells the tap so.
    void disableTap(EventTap& tap, bool byUserInput);

    // A global monitor: told of each event of the types in `eventMask` that reached
    // another application (it passed every tap), after that application got it; it
    // sees nothing that happens in this program's own panels and cannot change or stop
    // an event. Answers the monitor's token.
    using MonitorHandler = std::function<void(const InputEvent&)>;
    int addGlobalMonitor(std::uint64_t eventMask, MonitorHandler handler);
    // Takes a monitor off; it is told of nothing from then on, even inside a dispatch.
    void removeMonitor(int token);
    std::size_t monitorCount() const { return monitors_.size(); }

    // Taps on the stream, in the order they see events.
    std::vector<std::shared_ptr<EventTap>> taps() const;
    std::size_t tapCount() const { return taps().size(); }
    void setRefusesTaps(bool refuses) { refusesTaps_ = refuses; }

private:
    InputRouter(std::shared_ptr<EventStream> stream, std::shared_ptr<HotKeyBackend> hotKeys);
    friend class EventTap;
    void removeInvalidTaps();

    struct Monitor {
        int token;
        std::uint64_t mask;
        MonitorHandler handler;
    };

    std::shared_ptr<EventStream> stream_;
    std::map<std::uint16_t, int> grabs_;
    HotKeyService hotKeys_;
    std::vector<std::shared_ptr<EventTap>> taps_;
    std::vector<std::shared_ptr<Monitor>> monitors_;
    int nextMonitor_ = 0;
    Application application_;
    int dispatching_ = 0;
    bool refusesTaps_ = false;
};

}  // namespace sivo
