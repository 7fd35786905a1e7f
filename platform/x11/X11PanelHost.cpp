#include "platform/x11/X11PanelHost.h"

#include <cairo-xcb.h>
#include <cairo.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/graphics/CairoCanvas.h"
#include "platform/graphics/DeferredCanvas.h"

namespace sivo::x11 {

namespace {

// The buttons X numbers: 4 and 5 turn the wheel up and down.
constexpr std::uint8_t kPrimary = 1, kWheelUp = 4, kWheelDown = 5;

}  // namespace

X11PanelHost::X11PanelHost(X11Connection& connection) : x_(connection) {
    // Shared memory holds our pixels as the server reads them only when its images
    // are laid out as cairo's (32 bits a pixel, this machine's byte order).
    xcb_connection_t* c = x_.connection();
    if (auto* version = xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr)) {
        const bool lsbFirst = xcb_get_setup(c)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
        shmUsable_ = x_.argbVisual() && lsbFirst == (std::endian::native == std::endian::little);
        std::free(version);
    }
}

X11PanelHost::~X11PanelHost() {
    *alive_ = false;
    // Pixels being made finish into memory still mapped; what they post back finds
    // the host gone.
    painter_.reset();
    uninstall();
    // Cairo keeps what it knows of a connection by its address: finished here, a
    // later connection at the same address is not taken for this one.
    if (device_) {
        cairo_device_finish(device_);
        cairo_device_destroy(device_);
    }
}

void X11PanelHost::install() {
    auto& server = WindowServer::shared();
    server.setPanelHost(this);
    installed_ = true;
    refreshScreens();
    // Screens and work areas follow the server.
    x_.setRootHandler([this](const void* e) {
        const auto* event = static_cast<const xcb_generic_event_t*>(e);
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_PROPERTY_NOTIFY) {
            const auto* p = static_cast<const xcb_property_notify_event_t*>(e);
            if (p->atom == x_.atom("_NET_WORKAREA") || p->atom == x_.atom("_NET_CURRENT_DESKTOP")) refreshScreens();
        } else if (x_.isScreenChange(e)) {
            refreshScreens();
        }
    });
    // Panels already on show get their windows.
    for (Panel* panel : server.visiblePanels()) panelOrderedIn(*panel);
}

void X11PanelHost::uninstall() {
    if (!installed_) return;
    installed_ = false;
    if (WindowServer::shared().panelHost() == this) WindowServer::shared().setPanelHost(nullptr);
    x_.setRootHandler(nullptr);
    while (!windows_.empty()) destroy(*windows_.begin()->first);
    x_.flush();
}

void X11PanelHost::refreshScreens() { WindowServer::shared().setScreens(x_.screens()); }

std::uint32_t X11PanelHost::windowOf(const Panel& panel) const {
    auto found = windows_.find(const_cast<Panel*>(&panel));
    return found == windows_.end() ? 0 : found->second.id;
}

X11PanelHost::Window& X11PanelHost::windowFor(Panel& panel) {
    if (auto found = windows_.find(&panel); found != windows_.end()) return found->second;
    Window& w = windows_[&panel];
    w.serial = ++serials_;
    xcb_connection_t* c = x_.connection();
    xcb_screen_t* screen = x_.screen();
    xcb_visualtype_t* visual = x_.argbVisual();
    w.id = xcb_generate_id(c);
    std::uint8_t depth = screen->root_depth;
    xcb_visualid_t visualId = screen->root_visual;
    std::uint32_t colormap = screen->default_colormap;
    if (visual) {
        depth = 32;
        visualId = visual->visual_id;
        colormap = xcb_generate_id(c);
        xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, visualId);
    }
    // Never managed, never focused; the server keeps no background of its own, so an
    // expose shows our pixels only.
    const std::uint32_t values[] = {
        0,  // border pixel
        1,  // override redirect
        XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
            XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_LEAVE_WINDOW,
        colormap};
    w.width = w.height = 1;
    xcb_create_window(c, depth, w.id, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visualId,
                      XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP, values);
    if (visual) xcb_free_colormap(c, colormap);
    // For compositors and tools that look: a notification-like popup that takes no input focus.
    const std::uint32_t type = x_.atom("_NET_WM_WINDOW_TYPE_NOTIFICATION");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w.id, x_.atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &type);
    const std::uint32_t hints[] = {1, 0, 0, 0, 0, 0, 0, 0, 0};  // InputHint set, input false
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w.id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
    static constexpr char kName[] = "Sivo";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w.id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof kName - 1, kName);

    w.surface = cairo_xcb_surface_create(c, w.id, visual ? visual : [&] {
        for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d))
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                if (v.data->visual_id == screen->root_visual) return v.data;
        return static_cast<xcb_visualtype_t*>(nullptr);
    }(), 1, 1);
    if (!device_) device_ = cairo_device_reference(cairo_surface_get_device(w.surface));
    if (visual) {
        w.gc = xcb_generate_id(c);
        const std::uint32_t noExposures = 0;
        xcb_create_gc(c, w.gc, w.id, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    }
    x_.setHandler(w.id, [this, panel = &panel](const void* event) { handle(*panel, event); });
    return w;
}

void X11PanelHost::destroy(Panel& panel) {
    auto found = windows_.find(&panel);
    if (found == windows_.end()) return;
    Window& w = found->second;
    x_.removeHandler(w.id);
    release(w.shared);
    if (w.gc) xcb_free_gc(x_.connection(), w.gc);
    cairo_surface_finish(w.surface);
    cairo_surface_destroy(w.surface);
    xcb_destroy_window(x_.connection(), w.id);
    windows_.erase(found);
}

void X11PanelHost::place(Panel& panel, Window& w) {
    const double s = x_.scale();
    const Rect& f = panel.frame();
    const Point topLeft = x_.toRoot({f.minX(), f.maxY()});
    const int x = static_cast<int>(std::lround(topLeft.x)), y = static_cast<int>(std::lround(topLeft.y));
    const int width = std::max(1, static_cast<int>(std::ceil(f.width() * s)));
    const int height = std::max(1, static_cast<int>(std::ceil(f.height() * s)));
    if (x == w.x && y == w.y && width == w.width && height == w.height) return;
    const bool resized = width != w.width || height != w.height;
    w.x = x, w.y = y, w.width = width, w.height = height;
    const std::uint32_t values[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                                    static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    xcb_configure_window(x_.connection(), w.id,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    if (resized) {
        cairo_xcb_surface_set_size(w.surface, width, height);
        w.dirty = true;
    }
}

void X11PanelHost::restack() {
    // Lowest level first, and within a level the back first: each raised in turn ends
    // above the ones before it.
    std::vector<std::pair<Panel*, Window*>> order;
    for (auto& [p, w] : windows_)
        if (w.mapped) order.emplace_back(p, &w);
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return std::pair(a.first->level(), a.second->order) < std::pair(b.first->level(), b.second->order);
    });
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    for (auto& [p, w] : order) xcb_configure_window(x_.connection(), w->id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
}

void X11PanelHost::panelOrderedIn(Panel& panel) {
    Window& w = windowFor(panel);
    w.order = ++orders_;
    place(panel, w);
    if (!w.mapped) {
        w.mapped = true;
        w.dirty = true;
        xcb_map_window(x_.connection(), w.id);
        if (const auto& content = panel.contentView()) content->setWindowVisible(true);
    }
    restack();
    scheduleDraw(panel);
    x_.flush();
}

void X11PanelHost::panelOrderedOut(Panel& panel) {
    auto found = windows_.find(&panel);
    if (found == windows_.end() || !found->second.mapped) return;
    found->second.mapped = false;
    xcb_unmap_window(x_.connection(), found->second.id);
    if (const auto& content = panel.contentView()) content->setWindowVisible(false);
    x_.flush();
}

void X11PanelHost::panelFrameChanged(Panel& panel) {
    auto found = windows_.find(&panel);
    if (found == windows_.end()) return;
    place(panel, found->second);
    if (found->second.dirty) scheduleDraw(panel);
    x_.flush();
}

void X11PanelHost::panelAlphaChanged(Panel& panel) { panelNeedsDisplay(panel); }

void X11PanelHost::panelNeedsDisplay(Panel& panel) {
    auto found = windows_.find(&panel);
    if (found == windows_.end() || !found->second.mapped) return;
    found->second.dirty = true;
    scheduleDraw(panel);
}

void X11PanelHost::panelWillClose(Panel& panel) {
    destroy(panel);
    x_.flush();
}

void X11PanelHost::scheduleDraw(Panel&) {
    // However many changes a turn of the loop brings, one drawing.
    if (drawPosted_) return;
    drawPosted_ = true;
    MainLoop::main().postFrame([this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.lock()) return;
        drawPosted_ = false;
        drawNext();
    });
}

void X11PanelHost::drawNext() {
    // One panel a turn: a key that came in while one was drawn is answered before
    // the next.
    // A window whose picture is still being made waits for it: its drawn() asks again.
    auto due = [](const auto& entry) { return entry.second.mapped && entry.second.dirty && !entry.second.drawing; };
    auto next = std::find_if(windows_.begin(), windows_.end(), due);
    if (next == windows_.end()) return;
    draw(*next->first, next->second, false);
    x_.flush();
    if (std::any_of(windows_.begin(), windows_.end(), due)) scheduleDraw(*next->first);
}

void X11PanelHost::drawPending() {
    drawPosted_ = false;
    // Pictures under way are done first; what they post back finds them outdated.
    if (painter_) painter_->sync([] {});
    bool drew = false;
    for (auto& [panel, w] : windows_) {
        if (w.drawing) {
            w.drawing = false;
            w.dirty = true;
        }
        if (w.mapped && w.dirty) {
            draw(*panel, w, true);
            drew = true;
        }
    }
    if (drew) x_.flush();
}

bool X11PanelHost::isDrawing(const Panel& panel) const {
    auto found = windows_.find(const_cast<Panel*>(&panel));
    return found != windows_.end() && found->second.drawing;
}

bool X11PanelHost::isDrawing() const {
    return std::any_of(windows_.begin(), windows_.end(), [](const auto& entry) { return entry.second.drawing; });
}

namespace {

// Draws into a window's shared memory, laid out as the server reads it.
void paint(void* data, int width, int height, double scale, Appearance appearance,
           const std::function<void(Canvas&)>& render) {
    cairo_surface_t* image = cairo_image_surface_create_for_data(static_cast<unsigned char*>(data),
                                                                 CAIRO_FORMAT_ARGB32, width, height, width * 4);
    {
        CairoCanvas canvas(image, scale, appearance);
        render(canvas);
    }
    cairo_surface_finish(image);
    cairo_surface_destroy(image);
}

}  // namespace

void X11PanelHost::draw(Panel& panel, Window& w, bool onLoop) {
    w.dirty = false;
    const double s = x_.scale();
    const Appearance appearance = WindowServer::shared().appearance();
    if (Shared* shared = sharedFor(w)) {
        // Drawn into memory the server reads itself: the pixels never go down the
        // socket. The server must be done with the last picture first.
        xcb_connection_t* c = x_.connection();
        if (shared->hasPending) {
            std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus_cookie_t{shared->pending}, nullptr));
            shared->hasPending = false;
        }
        const unsigned picture = ++w.pictures;
        if (!onLoop && offLoop_) {
            // Only the views' drawing is kept here; the pixels are made off the loop.
            auto kept = std::make_shared<DeferredCanvas>(s, appearance);
            panel.render(*kept);
            if (kept->replaysOffThread()) {
                if (!painter_) painter_ = std::make_unique<SerialQueue>("panel-painter");
                w.drawing = true;
                MainLoop& loop = MainLoop::main();
                painter_->async([this, &loop, alive = std::weak_ptr<bool>(alive_), kept, mapping = shared->mapping,
                                 width = w.width, height = w.height, s, appearance, panel = &panel,
                                 serial = w.serial, picture, segment = shared->segment] {
                    paint(mapping->data, width, height, s, appearance, [&](Canvas& canvas) { kept->replay(canvas); });
                    loop.post([this, alive, panel, serial, picture, segment, width, height] {
                        if (alive.lock()) drawn(panel, serial, picture, {segment, width, height});
                    });
                });
                return;
            }
            paint(shared->mapping->data, w.width, w.height, s, appearance,
                  [&](Canvas& canvas) { kept->replay(canvas); });
        } else {
            paint(shared->mapping->data, w.width, w.height, s, appearance,
                  [&](Canvas& canvas) { panel.render(canvas); });
        }
        put(w, *shared);
        return;
    }
    CairoCanvas canvas(panel.frame().size, s, appearance);
    panel.render(canvas);
    cairo_t* cr = cairo_create(w.surface);
    if (x_.argbVisual()) {
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    } else {
        // No alpha on the screen: the panel over the window colour of its appearance.
        const double grey = appearance == Appearance::dark ? 0.16 : 0.93;
        cairo_set_source_rgb(cr, grey, grey, grey);
        cairo_paint(cr);
    }
    cairo_set_source_surface(cr, canvas.surface(), 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(w.surface);
}

void X11PanelHost::put(Window& w, Shared& shared) {
    xcb_connection_t* c = x_.connection();
    xcb_shm_put_image(c, w.id, w.gc, w.width, w.height, 0, 0, w.width, w.height, 0, 0, 32, XCB_IMAGE_FORMAT_Z_PIXMAP,
                      0, shared.segment, 0);
    shared.pending = xcb_get_input_focus(c).sequence;
    shared.hasPending = true;
}

void X11PanelHost::drawn(Panel* panel, std::uint64_t serial, unsigned picture, Made made) {
    auto found = windows_.find(panel);
    // Closed meanwhile (or another panel's window at the same address).
    if (found == windows_.end() || found->second.serial != serial) return;
    Window& w = found->second;
    if (picture != w.pictures) return;  // drawn again since, on the loop
    w.drawing = false;
    // A picture for a size or memory the window no longer has is dropped; the window
    // was marked for drawing again when it changed.
    if (w.mapped && w.shared.segment == made.segment && w.width == made.width && w.height == made.height)
        put(w, w.shared);
    if (w.mapped && w.dirty) scheduleDraw(*panel);
    x_.flush();
}

X11PanelHost::Mapping::~Mapping() {
    if (data) shmdt(data);
}

X11PanelHost::Shared* X11PanelHost::sharedFor(Window& w) {
    if (!shmUsable_ || !w.gc) return nullptr;
    Shared& shared = w.shared;
    const std::size_t needed = static_cast<std::size_t>(w.width) * static_cast<std::size_t>(w.height) * 4;
    if (shared.segment && needed <= shared.mapping->bytes) return &shared;
    release(shared);
    // Room to grow: the candidate window widens and narrows with every key, and a
    // new segment costs a round trip to the server.
    const std::size_t bytes = std::max<std::size_t>(needed + needed / 2, 64 * 1024);
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) {
        shmUsable_ = false;
        return nullptr;
    }
    void* data = shmat(id, nullptr, 0);
    xcb_connection_t* c = x_.connection();
    const std::uint32_t segment = xcb_generate_id(c);
    xcb_generic_error_t* error = nullptr;
    if (data != reinterpret_cast<void*>(-1))
        error = xcb_request_check(c, xcb_shm_attach_checked(c, segment, id, 0));
    // Gone once both sides have let go of it.
    shmctl(id, IPC_RMID, nullptr);
    if (data == reinterpret_cast<void*>(-1) || error) {
        // A server elsewhere (or one that refuses us its shared memory): the socket.
        std::free(error);
        if (data != reinterpret_cast<void*>(-1)) shmdt(data);
        shmUsable_ = false;
        return nullptr;
    }
    shared.segment = segment;
    shared.mapping = std::make_shared<Mapping>();
    shared.mapping->data = data;
    shared.mapping->bytes = bytes;
    return &shared;
}

void X11PanelHost::release(Shared& shared) {
    if (!shared.segment) return;
    xcb_connection_t* c = x_.connection();
    if (shared.hasPending) xcb_discard_reply(c, shared.pending);
    // The server keeps its own mapping until it has detached; ours goes with the
    // last picture being made in it.
    xcb_shm_detach(c, shared.segment);
    shared = Shared{};
}

void X11PanelHost::handle(Panel& panel, const void* e) {
    const auto* event = static_cast<const xcb_generic_event_t*>(e);
    auto& server = WindowServer::shared();
    switch (event->response_type & 0x7f) {
        case XCB_EXPOSE: {
            const auto* expose = static_cast<const xcb_expose_event_t*>(e);
            if (expose->count != 0) return;  // the last of a series draws for all
            auto found = windows_.find(&panel);
            if (found == windows_.end() || !found->second.mapped) return;
            found->second.dirty = true;
            scheduleDraw(panel);
            return;
        }
        case XCB_BUTTON_PRESS: {
            const auto* press = static_cast<const xcb_button_press_event_t*>(e);
            const Point at = x_.fromRoot(press->root_x, press->root_y);
            if (press->detail == kPrimary)
                server.click(at);
            else if (press->detail == kWheelUp || press->detail == kWheelDown)
                server.scroll(at, press->detail == kWheelUp ? 1 : -1);
            return;
        }
        case XCB_MOTION_NOTIFY: {
            const auto* motion = static_cast<const xcb_motion_notify_event_t*>(e);
            server.movePointer(x_.fromRoot(motion->root_x, motion->root_y));
            return;
        }
        case XCB_LEAVE_NOTIFY: {
            const auto* leave = static_cast<const xcb_leave_notify_event_t*>(e);
            server.movePointer(x_.fromRoot(leave->root_x, leave->root_y));
            return;
        }
        default: return;
    }
}

std::optional<Point> X11PanelHost::pointerLocation() const {
    xcb_connection_t* c = x_.connection();
    auto* reply = xcb_query_pointer_reply(c, xcb_query_pointer(c, x_.root()), nullptr);
    if (!reply) return std::nullopt;
    const Point at = x_.fromRoot(reply->root_x, reply->root_y);
    std::free(reply);
    return at;
}

}  // namespace sivo::x11
