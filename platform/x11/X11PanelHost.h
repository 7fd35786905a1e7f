#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include "platform/base/SerialQueue.h"
#include "platform/ui/PanelHost.h"
#include "platform/ui/WindowServer.h"
#include "platform/x11/X11Connection.h"

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_device cairo_device_t;

namespace sivo::x11 {

// Shows the window server's panels on an X display: each panel on show is an
// override-redirect window (32-bit ARGB where the server has such a visual, so the
// glass and shadows blend over what lies below; opaque otherwise), at the panel's
// frame in root pixels, stacked by level, never taking the focus. The panel is drawn
// by the view kit at the screen's scale and laid on the window when its drawing
// changes (at most once per turn of the loop) and when the server asks (expose),
// as frame work: one panel a turn, never ahead of a waiting key. Drawing off the
// loop, the views' drawing is only kept on the loop and its pixels are made on a
// thread of the host's own, then laid on the window back on the loop: a key that
// comes in meanwhile is not held up by them.
// Clicks, the wheel and the pointer's moves on a window go to the window server.
// While installed, the window server lays out on the display's monitors.
class X11PanelHost final : public PanelHost {
public:
    explicit X11PanelHost(X11Connection& connection);
    ~X11PanelHost() override;
    X11PanelHost(const X11PanelHost&) = delete;
    X11PanelHost& operator=(const X11PanelHost&) = delete;

    // Becomes the window server's host and gives it the display's screens.
    void install();
    // No longer the host; every window goes.
    void uninstall();

    // The window that shows `panel`, or 0.
    std::uint32_t windowOf(const Panel& panel) const;
    // Draws what is due now, on this thread, once pixels being made off the loop
    // are done (otherwise done on the loop soon).
    void drawPending();
    // Pixels made on a thread of the host's own rather than on the loop (where the
    // server shares its memory with us).
    void setDrawsOffLoop(bool offLoop) { offLoop_ = offLoop; }
    // Whether pixels for `panel` (for any panel) are being made off the loop right now.
    bool isDrawing(const Panel& panel) const;
    bool isDrawing() const;

    void panelOrderedIn(Panel& panel) override;
    void panelOrderedOut(Panel& panel) override;
    void panelFrameChanged(Panel& panel) override;
    void panelAlphaChanged(Panel& panel) override;
    void panelNeedsDisplay(Panel& panel) override;
    void panelWillClose(Panel& panel) override;
    std::optional<Point> pointerLocation() const override;

private:
    // Memory the server shares with us, as we have it mapped: unmapped once neither
    // the window nor a drawing under way holds it.
    struct Mapping {
        void* data = nullptr;
        std::size_t bytes = 0;
        ~Mapping();
    };
    // Pixels the server reads from memory it shares with us (MIT-SHM).
    struct Shared {
        std::uint32_t segment = 0;  // 0: none
        std::shared_ptr<Mapping> mapping;
        // A round trip asked after the last put: once answered, the server is done
        // reading and the memory may be drawn into again.
        unsigned pending = 0;
        bool hasPending = false;
    };
    struct Window {
        std::uint32_t id = 0;
        std::uint32_t gc = 0;
        cairo_surface_t* surface = nullptr;
        Shared shared;
        int x = 0, y = 0, width = 0, height = 0;
        bool mapped = false;
        bool dirty = false;
        unsigned order = 0;  // when last ordered in: later ones are in front
        std::uint64_t serial = 0;  // this window among all the host ever made
        unsigned pictures = 0;     // pictures begun: only the latest is laid on the window
        bool drawing = false;      // a picture is being made off the loop
    };
    Window& windowFor(Panel& panel);
    void destroy(Panel& panel);
    void place(Panel& panel, Window& w);
    void restack();
    void draw(Panel& panel, Window& w, bool onLoop);
    struct Made {
        std::uint32_t segment;
        int width, height;
    };
    // Lays a picture made off the loop on its window, if it is still the window's latest.
    void drawn(Panel* panel, std::uint64_t serial, unsigned picture, Made made);
    void put(Window& w, Shared& shared);
    // The window's shared pixels at its size, or none (no MIT-SHM on this server).
    Shared* sharedFor(Window& w);
    void release(Shared& shared);
    void scheduleDraw(Panel& panel);
    void drawNext();
    void handle(Panel& panel, const void* event);
    void refreshScreens();

    X11Connection& x_;
    std::map<Panel*, Window> windows_;
    unsigned orders_ = 0;
    bool drawPosted_ = false;
    bool shmUsable_ = false;
    cairo_device_t* device_ = nullptr;
    bool installed_ = false;
    bool offLoop_ = false;
    std::uint64_t serials_ = 0;
    std::unique_ptr<SerialQueue> painter_;  // made on first use
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace sivo::x11
