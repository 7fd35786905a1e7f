#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/MainLoop.h"
#include "platform/ui/WindowServer.h"

typedef struct xcb_connection_t xcb_connection_t;
typedef struct xcb_screen_t xcb_screen_t;
typedef struct xcb_visualtype_t xcb_visualtype_t;

namespace sivo::x11 {

// One connection to the X server, owned for the process and watched on the main
// loop: events are read when the socket has them and handed to whoever registered
// for their window. Also says what the server's screen is like: the monitors with
// their work areas, in the window server's y-up points, and the pixel scale.
class X11Connection {
public:
    // Null when there is no display to talk to (no $DISPLAY, or it does not answer).
    static std::unique_ptr<X11Connection> open(const std::string& display = {});
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    xcb_connection_t* connection() const { return connection_; }
    xcb_screen_t* screen() const { return screen_; }
    std::uint32_t root() const;
    // A 32-bit TrueColor visual with an alpha channel, or null (opaque windows then).
    xcb_visualtype_t* argbVisual() const { return argbVisual_; }

    std::uint32_t atom(const std::string& name);

    // Pixels per point: GDK_SCALE when set, else Xft.dpi / 96 rounded (at least 1).
    double scale() const { return scale_; }
    // The monitors (RandR's, the primary first; the whole root without them), each
    // with its visible frame left by the work area, in y-up points: the primary
    // monitor's bottom edge is y = 0.
    std::vector<Screen> screens();
    // Where y = 0 lies in root pixels (the primary monitor's bottom edge).
    double flipHeight() const { return flip_; }

    // Points of the y-up global space ↔ root pixels.
    Point toRoot(Point global) const { return {global.x * scale_, (flip_ - global.y) * scale_}; }
    Point fromRoot(double x, double y) const { return {x / scale_, flip_ - y / scale_}; }

    // Every event whose window is `window`; the handler gets the raw event.
    using Handler = std::function<void(const void* event)>;
    void setHandler(std::uint32_t window, Handler handler);
    void removeHandler(std::uint32_t window);
    // Whether an event says the monitors changed (RandR's notices, the root resized).
    bool isScreenChange(const void* event) const;
    // Events on the root (screen and work-area changes).
    void setRootHandler(Handler handler) { rootHandler_ = std::move(handler); }
    // Every event, before it goes to its window's handler (selection traffic and
    // extension events, which carry their window elsewhere). Answers a token.
    // A listener may add or remove listeners (itself too) while it is called: one
    // removed is not called again, one added hears from the next event on.
    int addListener(Handler handler);
    void removeListener(int token);

    // Sends what is buffered; events already read (while waiting for a reply) are
    // dispatched on the loop soon.
    void flush();
    // Sends what is buffered and waits until the server has done it.
    void sync();
    // Reads and dispatches every event there is now.
    void dispatch();

private:
    X11Connection(xcb_connection_t* connection, int screenNumber);
    void readScale();

    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    xcb_visualtype_t* argbVisual_ = nullptr;
    double scale_ = 1;
    double flip_ = 0;  // in points
    bool randr_ = false;
    std::uint8_t randrEvents_ = 0;  // RandR's first event code
    std::map<std::string, std::uint32_t> atoms_;
    std::map<std::uint32_t, Handler> handlers_;
    Handler rootHandler_;
    struct Listener {
        Handler handler;
        bool removed = false;
    };
    // Nodes stay put while listeners come and go, so a dispatch walks the map
    // itself; one removed meanwhile is only marked, and erased once no dispatch is
    // under way (its handler may be the one running).
    std::map<int, Listener> listeners_;
    int nextListener_ = 0;
    int dispatching_ = 0;
    bool listenersRemoved_ = false;
    LoopHandle watch_;
    bool dispatchPosted_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace sivo::x11
