#include "platform/gtk/GtkHostWindow.h"

#include <X11/Xutil.h>
#include <cairo-xlib.h>
#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/base/HeapRoom.h"
#include "platform/graphics/CairoCanvas.h"
#include "platform/graphics/DamageCanvas.h"
#include "platform/gtk/GtkNativeFileChooser.h"
#include "platform/ipc/Pasteboard.h"
#include "platform/ui/KeyCodes.h"
#include "platform/ui/WindowServer.h"

namespace sivo {

namespace {

// The platform's virtual key code of the C key (the copy shortcut).
constexpr std::uint16_t kKeyCodeC = 8;

// Images up to this size come from the heap (larger ones are mappings of their own).
constexpr std::size_t kHeapImageBytes = 32 << 20;

// The platform's code of a key the views tell by position; 0 for the others.
std::uint16_t keyCodeOf(guint keyval) {
    namespace code = ui::keyCode;
    switch (keyval) {
        case GDK_KEY_Left:
        case GDK_KEY_KP_Left: return code::leftArrow;
        case GDK_KEY_Right:
        case GDK_KEY_KP_Right: return code::rightArrow;
        case GDK_KEY_Up:
        case GDK_KEY_KP_Up: return code::upArrow;
        case GDK_KEY_Down:
        case GDK_KEY_KP_Down: return code::downArrow;
        case GDK_KEY_Home:
        case GDK_KEY_KP_Home: return code::home;
        case GDK_KEY_End:
        case GDK_KEY_KP_End: return code::end;
        case GDK_KEY_BackSpace: return code::deleteKey;
        case GDK_KEY_Delete:
        case GDK_KEY_KP_Delete: return code::forwardDelete;
        case GDK_KEY_Tab:
        case GDK_KEY_ISO_Left_Tab: return code::tab;
        case GDK_KEY_Return: return code::returnKey;
        case GDK_KEY_KP_Enter: return code::keypadEnter;
        case GDK_KEY_Escape: return code::escape;
        case GDK_KEY_c:
        case GDK_KEY_C: return kKeyCodeC;
        default: return 0;
    }
}

std::uint64_t modifierFlags(GdkModifierType state) {
    std::uint64_t flags = 0;
    if (state & GDK_SHIFT_MASK) flags |= ui::Event::shift;
    if (state & GDK_CONTROL_MASK) flags |= ui::Event::control;
    if (state & GDK_ALT_MASK) flags |= ui::Event::option;
    if (state & (GDK_SUPER_MASK | GDK_META_MASK)) flags |= ui::Event::command;
    return flags;
}

// The drawing area that shows the views' drawing as tiles (its snapshot, instead of
// a draw function's one Cairo drawing, which GTK must always render whole).
struct SivoHostArea {
    GtkDrawingArea parent;
    void* impl;
};
struct SivoHostAreaClass {
    GtkDrawingAreaClass parent;
};
G_DEFINE_TYPE(SivoHostArea, sivo_host_area, GTK_TYPE_DRAWING_AREA)
void sivo_host_area_init(SivoHostArea* area) { area->impl = nullptr; }
// The snapshot is the window's (set as the first window is made).
void sivo_host_area_class_init(SivoHostAreaClass*) {}

}  // namespace

struct GtkHostWindow::Impl {
    ui::HostingView& host;
    Options options;
    GtkWidget* window = nullptr;
    GtkWidget* area = nullptr;
    GtkIMContext* im = nullptr;
    std::function<void()> onClose;
    std::function<Appearance()> appearance = [] { return WindowServer::shared().appearance(); };
    guint hintsIdle = 0;
    // The frame clock's tick while the views animate, and whether it is running one.
    guint tickId = 0;
    bool inTick = false;
    Point pointer;
    bool leftDown = false;
    bool closed = false;
    // The views' last drawing, and whether they changed since.
    std::unique_ptr<CairoCanvas> backing;
    // What the views drew into it, to tell the next frame's changes.
    std::unique_ptr<DamageCanvas> drawn;
    bool wholeFrameDue = false;
    guint wholeFrameTimer = 0;
    Size backingSize;
    double backingScale = 0;
    bool stale = true;
    // The drawing in square tiles, each with its pixels and the render node that
    // shows them. A tile that did not change hands GTK the same node again, which
    // GTK's diff leaves out of the frame's damage; a changed one gets a new Cairo
    // node (GTK 4's texture nodes convert every pixel through floats each time they
    // are drawn with Cairo; a Cairo node is a plain copy).
    // GTK renders, clears and copies the whole of every changed tile: small tiles
    // keep that close to what changed (a key's light spans a few of them). Each
    // node also costs a share of its own to make and to render, whatever its
    // pixels: a tile is 64 points, so at 2x a page turn hands GTK a quarter of the
    // nodes that tiles of 64 device pixels would be.
    static constexpr int kTilePoints = 64;
    struct SurfaceRef {
        void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
    };
    struct NodeRef {
        void operator()(GskRenderNode* n) const { gsk_render_node_unref(n); }
    };
    struct Tile {
        int x = 0, y = 0, width = 0, height = 0;
        std::unique_ptr<cairo_surface_t, SurfaceRef> pixels;
        // The pixels it showed before, written again at its next change instead of
        // a new surface: the node that showed them is gone by then (GTK keeps the
        // last frame's nodes only), or Cairo copies them away for it first.
        std::unique_ptr<cairo_surface_t, SurfaceRef> spare;
        std::unique_ptr<GskRenderNode, NodeRef> node;
    };
    std::vector<Tile> tiles;
    std::vector<char> touched;
    // GTK's Cairo renderer on X11 hands each frame's changed box to the X server
    // through Cairo's pool of shared memory, which Cairo unmaps whenever nothing in
    // it is in use: the next large frame then faults in the whole box afresh (over
    // a thousand pages at 2x, tens of ms). A small image kept in the pool keeps it,
    // and the pages its uploads already touched, for the window's life.
    std::unique_ptr<cairo_surface_t, SurfaceRef> uploadPoolHold;
    std::size_t uploadPoolBytes = 0;
    // GTK draws each frame into a new image the size of the frame's changed box,
    // taken from the heap, as are our drawing's scratch layers. Where the heap has
    // to grow for one (kept drawings took the room the frame before left), the
    // frame faults in every page it takes: about a thousand at 2x, tens of ms on a
    // loaded host. Room for two window images is kept touched at the heap's top,
    // topped up a slice at a time while the window idles.
    HeapRoom heapRoom;
    guint heapIdle = 0;

    Impl(ui::HostingView& h, Options o) : host(h), options(std::move(o)) {}

    ui::EventDisposition send(const ui::Event& e) {
        const ui::EventDisposition d = host.handle(e);
        // The input method's candidates follow the focused field's caret.
        if (im) {
            if (auto caret = host.caretRect()) {
                GdkRectangle r{static_cast<int>(caret->minX()), static_cast<int>(caret->minY()),
                               static_cast<int>(caret->width()), static_cast<int>(caret->height())};
                gtk_im_context_set_cursor_location(im, &r);
            }
        }
        return d;
    }

    // Tells the window manager the size limits: width fixed, height from the minimum.
    void applySizeHints() {
        GtkNative* native = GTK_NATIVE(window);
        GdkSurface* surface = gtk_native_get_surface(native);
        if (!surface || !GDK_IS_X11_SURFACE(surface)) return;
        const int scale = gdk_surface_get_scale_factor(surface);
        XSizeHints hints{};
        hints.flags = PMinSize | PMaxSize;
        hints.min_width = static_cast<int>(options.minimumSize.width) * scale;
        hints.min_height = static_cast<int>(options.minimumSize.height) * scale;
        hints.max_width = options.fixedWidth ? hints.min_width : 32767;
        hints.max_height = 32767;
        Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
        XSetWMNormalHints(display, gdk_x11_surface_get_xid(surface), &hints);
    }

    // The views' size for the area's: a fixed width stays fixed even when a window
    // manager ignored the maximum it was told.
    Size frameFor(int width, int height) const {
        const double w = options.fixedWidth ? std::min<double>(width, options.minimumSize.width) : width;
        return {w, static_cast<double>(height)};
    }

    // Draws the views again when they changed (GTK also asks for frames the views
    // did not change: its own parts moved, the window was exposed), then hands GTK
    // the drawing as tiles: a tile whose pixels did not change keeps its texture,
    // so GTK's own damage leaves it out of the frame it renders and copies.
    void render(int width, int height) {
        const double scale = gtk_widget_get_scale_factor(area);
        host.setFrameSize(frameFor(width, height));
        const Size size{static_cast<double>(width), static_cast<double>(height)};
        const Appearance look = appearance();
        const bool fresh = !backing || backingSize != size || backingScale != scale || backing->appearance() != look;
        if (!fresh && !stale && !wholeFrameDue) return;
        stale = false;
        // What the views draw now, compared with the last frame's: only where it
        // differs is drawn again, over the last drawing.
        auto marks = std::make_unique<DamageCanvas>(scale, look);
        host.draw(*marks);
        if (fresh) {
            wholeFrameDue = false;
            backing = std::make_unique<CairoCanvas>(size, scale, look);
            host.draw(*backing);
            tiles.clear();
            backingSize = size;
            backingScale = scale;
        } else {
            const std::vector<Rect> areas = DamageCanvas::changed(*drawn, *marks);
            if (!areas.empty()) {
                // A frame that carries a change (the next one may begin as the whole
                // drawing falls due) is drawn in part all the same: the whole drawing
                // waits until the window is still again.
                backing->redraw(areas, [this](Canvas& canvas) { host.draw(canvas); });
                drawn = std::move(marks);
                scheduleWholeFrame();
                cairo_surface_flush(backing->surface());
                updateTiles(&areas);
                scheduleHeapTopUp();
                return;
            }
            if (!wholeFrameDue) {
                drawn = std::move(marks);
                return;
            }
            // Drawn whole once still: over the same surface, the tiles compared as usual.
            wholeFrameDue = false;
            backing->clear();
            host.draw(*backing);
        }
        drawn = std::move(marks);
        cairo_surface_flush(backing->surface());
        updateTiles(nullptr);
        holdUploadPool(cairo_image_surface_get_width(backing->surface()), cairo_image_surface_get_height(backing->surface()));
        scheduleHeapTopUp();
    }

    void scheduleHeapTopUp() {
        if (heapIdle) return;
        heapIdle = g_idle_add_full(
            G_PRIORITY_LOW,
            [](gpointer data) -> gboolean {
                auto* self = static_cast<Impl*>(data);
                cairo_surface_t* s = self->backing ? self->backing->surface() : nullptr;
                // Two window images, within what the heap serves.
                if (!s || self->heapRoom.topUp(std::min(std::size_t(cairo_image_surface_get_stride(s)) *
                                                            std::size_t(cairo_image_surface_get_height(s)) * 2,
                                                        kHeapImageBytes - (1 << 20)))) {
                    self->heapIdle = 0;
                    return G_SOURCE_REMOVE;
                }
                return G_SOURCE_CONTINUE;
            },
            this, nullptr);
    }

    // Tiles outside the areas drawn again (all when none are given) kept as they are.
    void updateTiles(const std::vector<Rect>* areas) {
        cairo_surface_t* surface = backing->surface();
        const int pw = cairo_image_surface_get_width(surface), ph = cairo_image_surface_get_height(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const double scale = backingScale;
        // A tile's side in device pixels (a new scale starts a new backing and tiles).
        const int side = kTilePoints * std::max(1, int(std::lround(scale)));
        const int columns = (pw + side - 1) / side, rows = (ph + side - 1) / side;
        if (int(tiles.size()) != columns * rows) {
            tiles.clear();
            tiles.resize(std::size_t(columns * rows));
        }
        // The tiles under the whole pixels each area drew again (a page turn's
        // frame has over a thousand areas: each marks its own span of tiles).
        touched.assign(tiles.size(), !areas);
        if (areas)
            for (const Rect& a : *areas) {
                const int x0 = std::max(0, int(std::floor(a.minX()))), y0 = std::max(0, int(std::floor(a.minY())));
                const int x1 = std::min(pw, int(std::ceil(a.maxX()))), y1 = std::min(ph, int(std::ceil(a.maxY())));
                if (x1 <= x0 || y1 <= y0) continue;
                for (int r = y0 / side; r <= (y1 - 1) / side; ++r)
                    for (int c = x0 / side; c <= (x1 - 1) / side; ++c) touched[std::size_t(r * columns + c)] = true;
            }
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                Tile& t = tiles[std::size_t(r * columns + c)];
                const int x = c * side, y = r * side, w = std::min(side, pw - x), h = std::min(side, ph - y);
                const std::size_t rowBytes = std::size_t(w) * 4;
                if (t.node && !touched[std::size_t(r * columns + c)]) continue;
                bool same = t.node && t.width == w && t.height == h;
                if (same) {
                    const unsigned char* kept = cairo_image_surface_get_data(t.pixels.get());
                    const int keptStride = cairo_image_surface_get_stride(t.pixels.get());
                    for (int row = 0; same && row < h; ++row)
                        same = std::memcmp(kept + std::ptrdiff_t(row) * keptStride,
                                           data + std::ptrdiff_t(y + row) * stride + std::ptrdiff_t(x) * 4,
                                           rowBytes) == 0;
                }
                if (same) continue;
                t.x = x, t.y = y, t.width = w, t.height = h;
                // Never the surface the current node shows: its recording holds it.
                std::unique_ptr<cairo_surface_t, SurfaceRef> next = std::move(t.spare);
                if (next && cairo_image_surface_get_width(next.get()) == w &&
                    cairo_image_surface_get_height(next.get()) == h)
                    cairo_surface_flush(next.get());  // a node still showing it gets its copy now
                else
                    next.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
                unsigned char* out = cairo_image_surface_get_data(next.get());
                const int outStride = cairo_image_surface_get_stride(next.get());
                for (int row = 0; row < h; ++row)
                    std::memcpy(out + std::ptrdiff_t(row) * outStride,
                                data + std::ptrdiff_t(y + row) * stride + std::ptrdiff_t(x) * 4, rowBytes);
                cairo_surface_mark_dirty(next.get());
                cairo_surface_set_device_scale(next.get(), scale, scale);
                t.spare = std::move(t.pixels);
                t.pixels = std::move(next);
                const graphene_rect_t r =
                    GRAPHENE_RECT_INIT(float(x / scale), float(y / scale), float(w / scale), float(h / scale));
                t.node.reset(gsk_cairo_node_new(&r));
                cairo_t* cr = gsk_cairo_node_get_draw_context(t.node.get());
                cairo_set_source_surface(cr, t.pixels.get(), x / scale, y / scale);
                cairo_rectangle(cr, x / scale, y / scale, w / scale, h / scale);
                cairo_fill(cr);
                cairo_destroy(cr);
            }
    }

    // Holds Cairo's upload pool for a window of w x h device pixels. Cairo sizes a
    // new pool from the request that did not fit, so a window-sized image comes
    // first (a fresh pool then, at the head of the ones Cairo searches), the small
    // one that stays after it.
    void holdUploadPool(int w, int h) {
        const std::size_t bytes = std::size_t(w) * std::size_t(h) * 4;
        if (uploadPoolHold && bytes <= uploadPoolBytes) return;
        GtkNative* native = gtk_widget_get_native(area);
        GdkSurface* surface = native ? gtk_native_get_surface(native) : nullptr;
        GskRenderer* renderer = native ? gtk_native_get_renderer(native) : nullptr;
        if (!surface || !GDK_IS_X11_SURFACE(surface) || !renderer || !GSK_IS_CAIRO_RENDERER(renderer)) return;
        Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
        cairo_surface_t* target = cairo_xlib_surface_create(display, gdk_x11_surface_get_xid(surface),
                                                            DefaultVisual(display, DefaultScreen(display)), w, h);
        cairo_surface_t* whole = cairo_surface_create_similar_image(target, CAIRO_FORMAT_ARGB32, w, h);
        uploadPoolHold.reset(cairo_surface_create_similar_image(target, CAIRO_FORMAT_ARGB32, 16, 16));
        cairo_surface_destroy(whole);
        cairo_surface_destroy(target);
        uploadPoolBytes = bytes;
    }

    static void snapshot(GtkWidget* widget, GtkSnapshot* snapshot);

    // Parts drawn again may round a gradient or a blur a level apart from a whole
    // drawing, and drawings that follow the clock move between the two passes of a
    // frame: once the window has been still for a moment it is drawn whole.
    void scheduleWholeFrame() {
        wholeFrameDue = false;
        if (wholeFrameTimer) g_source_remove(wholeFrameTimer);
        wholeFrameTimer = g_timeout_add(
            300,
            [](gpointer data) {
                auto* self = static_cast<Impl*>(data);
                self->wholeFrameTimer = 0;
                self->wholeFrameDue = true;
                gtk_widget_queue_draw(self->area);
                return G_SOURCE_REMOVE;
            },
            this);
    }

    // The views' animation frames follow the display's frame clock while the area is
    // on screen: one layout in each frame's update, right before it is drawn.
    bool pace(bool running) {
        const bool shown = gtk_widget_get_mapped(area);
        if (running && shown) {
            if (!tickId) tickId = gtk_widget_add_tick_callback(area, tick, this, nullptr);
        } else if (tickId && !inTick) {
            gtk_widget_remove_tick_callback(area, tickId);
            tickId = 0;
        }
        return shown;
    }
    static gboolean tick(GtkWidget*, GdkFrameClock*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        self->inTick = true;
        self->host.tick();
        self->inTick = false;
        if (self->host.isAnimating() && gtk_widget_get_mapped(self->area)) return G_SOURCE_CONTINUE;
        self->tickId = 0;
        return G_SOURCE_REMOVE;
    }

    static void resized(GtkDrawingArea*, int width, int height, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        self->host.setFrameSize(self->frameFor(width, height));
        self->applySizeHints();
    }

    static void motion(GtkEventControllerMotion*, double x, double y, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        self->pointer = {x, y};
        self->send(
            ui::Event::mouse(self->leftDown ? ui::Event::Type::leftMouseDragged : ui::Event::Type::mouseMoved, {x, y}));
    }

    static void leave(GtkEventControllerMotion*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (!self->leftDown) self->send(ui::Event::mouse(ui::Event::Type::mouseExited, self->pointer));
    }

    static void pressed(GtkGestureClick* gesture, int presses, double x, double y, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        const guint button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture));
        GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(gesture));
        const std::uint64_t flags = event ? modifierFlags(gdk_event_get_modifier_state(event)) : 0;
        self->pointer = {x, y};
        gtk_widget_grab_focus(self->area);
        if (button == GDK_BUTTON_SECONDARY) {
            self->send(ui::Event::mouse(ui::Event::Type::rightMouseDown, {x, y}, flags));
            return;
        }
        if (button != GDK_BUTTON_PRIMARY) return;
        ui::Event e = ui::Event::mouse(ui::Event::Type::leftMouseDown, {x, y}, flags);
        e.clickCount = presses;
        if (self->send(e) == ui::EventDisposition::windowDrag && event) {
            // Empty background: the window follows the pointer.
            GtkNative* native = gtk_widget_get_native(self->area);
            double wx = 0, wy = 0, sx = 0, sy = 0;
            gtk_widget_translate_coordinates(self->area, GTK_WIDGET(native), x, y, &wx, &wy);
            gtk_native_get_surface_transform(native, &sx, &sy);
            GdkSurface* surface = gtk_native_get_surface(native);
            if (GDK_IS_TOPLEVEL(surface))
                gdk_toplevel_begin_move(GDK_TOPLEVEL(surface), gdk_event_get_device(event), static_cast<int>(button),
                                        wx + sx, wy + sy, gdk_event_get_time(event));
            gtk_event_controller_reset(GTK_EVENT_CONTROLLER(gesture));
            return;
        }
        self->leftDown = true;
    }

    static void released(GtkGestureClick* gesture, int, double x, double y, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        const guint button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture));
        if (button == GDK_BUTTON_SECONDARY) {
            self->send(ui::Event::mouse(ui::Event::Type::rightMouseUp, {x, y}));
            return;
        }
        if (button != GDK_BUTTON_PRIMARY || !self->leftDown) return;
        self->leftDown = false;
        self->send(ui::Event::mouse(ui::Event::Type::leftMouseUp, {x, y}));
    }

    // GTK's dy grows when the content should move up; the platform's scrolling
    // delta is the other way round.
    static gboolean scroll(GtkEventControllerScroll* controller, double, double dy, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        ui::Event e = gtk_event_controller_scroll_get_unit(controller) == GDK_SCROLL_UNIT_WHEEL
                          ? ui::Event::wheel(self->pointer, -dy)
                          : ui::Event::touchpad(self->pointer, -dy, ui::Event::Phase::changed);
        return self->send(e) == ui::EventDisposition::handled;
    }

    static void scrollBegin(GtkEventControllerScroll*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        self->send(ui::Event::touchpad(self->pointer, 0, ui::Event::Phase::began));
    }

    static void scrollEnd(GtkEventControllerScroll*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        self->send(ui::Event::touchpad(self->pointer, 0, ui::Event::Phase::ended));
    }

    static gboolean keyPressed(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        std::string characters;
        const std::uint16_t keyCode = keyCodeOf(keyval);
        const gunichar c = gdk_keyval_to_unicode(keyval);
        if (c >= 0x20 && c != 0x7f) {
            char buffer[8] = {};
            characters.assign(buffer, static_cast<std::size_t>(g_unichar_to_utf8(c, buffer)));
        }
        return self->send(ui::Event::key(keyCode, characters, modifierFlags(state))) == ui::EventDisposition::handled;
    }

    static void preeditChanged(GtkIMContext* im, gpointer data) {
        char* text = nullptr;
        gtk_im_context_get_preedit_string(im, &text, nullptr, nullptr);
        static_cast<Impl*>(data)->send(ui::Event::markedText(text ? text : ""));
        g_free(text);
    }

    static void preeditEnd(GtkIMContext*, gpointer data) { static_cast<Impl*>(data)->send(ui::Event::markedText("")); }

    static void commit(GtkIMContext*, const char* text, gpointer data) {
        static_cast<Impl*>(data)->send(ui::Event::text(text ? text : ""));
    }

    static gboolean closeRequest(GtkWindow*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (!self->closed) {
            self->closed = true;
            if (self->onClose) self->onClose();
        }
        return FALSE;
    }

    // GTK sets the window manager's hints itself whenever it presents the window
    // (a minimum, no maximum); ours go after every one of its layouts.
    static void realized(GtkWidget* window, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        self->applySizeHints();
        if (GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window)))
            g_signal_connect_after(surface, "layout", G_CALLBACK(surfaceLaidOut), self);
    }
    static void surfaceLaidOut(GdkSurface*, int, int, gpointer data) { static_cast<Impl*>(data)->applySizeHints(); }
    // Views that draw every frame run only while the window is on screen.
    static void mapped(GtkWidget*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        self->host.setWindowVisible(true);
        if (self->hintsIdle) return;
        self->hintsIdle = g_idle_add_full(
            G_PRIORITY_DEFAULT_IDLE,
            [](gpointer d) {
                auto* impl = static_cast<Impl*>(d);
                impl->hintsIdle = 0;
                impl->applySizeHints();
                return G_SOURCE_REMOVE;
            },
            self, nullptr);
    }
    static void unmapped(GtkWidget*, gpointer data) { static_cast<Impl*>(data)->host.setWindowVisible(false); }
};

void GtkHostWindow::Impl::snapshot(GtkWidget* widget, GtkSnapshot* snapshot) {
    auto* self = static_cast<Impl*>(reinterpret_cast<SivoHostArea*>(widget)->impl);
    const int width = gtk_widget_get_width(widget), height = gtk_widget_get_height(widget);
    if (!self || width <= 0 || height <= 0) return;
    self->render(width, height);
    for (const Tile& t : self->tiles)
        if (t.node) gtk_snapshot_append_node(snapshot, t.node.get());
}

GtkHostWindow::GtkHostWindow(ui::HostingView& host, Options options)
    : impl_(std::make_unique<Impl>(host, std::move(options))) {
    Impl* d = impl_.get();
    d->window = gtk_window_new();
    g_object_ref_sink(d->window);
    gtk_window_set_title(GTK_WINDOW(d->window), d->options.title.c_str());
    gtk_widget_set_name(d->window, d->options.identifier.c_str());
    gtk_window_set_default_size(GTK_WINDOW(d->window), static_cast<int>(d->options.defaultSize.width),
                                static_cast<int>(d->options.defaultSize.height));

    // No title bar or frame of its own: the drawing reaches every edge, and a
    // transparent header bar with the window buttons lies over its leading corner.
    gtk_window_set_decorated(GTK_WINDOW(d->window), FALSE);
    GtkWidget* overlay = gtk_overlay_new();
    static const bool hooked = [] {
        GTK_WIDGET_CLASS(g_type_class_ref(sivo_host_area_get_type()))->snapshot = Impl::snapshot;
        return true;
    }();
    (void)hooked;
    d->area = GTK_WIDGET(g_object_new(sivo_host_area_get_type(), nullptr));
    reinterpret_cast<SivoHostArea*>(d->area)->impl = d;
    gtk_widget_set_size_request(d->area, static_cast<int>(d->options.minimumSize.width),
                                static_cast<int>(d->options.minimumSize.height));
    gtk_widget_set_focusable(d->area, TRUE);
    g_signal_connect(d->area, "resize", G_CALLBACK(Impl::resized), d);
    gtk_overlay_set_child(GTK_OVERLAY(overlay), d->area);
    GtkWidget* header = gtk_header_bar_new();
    gtk_header_bar_set_title_widget(GTK_HEADER_BAR(header), gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
    gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(header), "close,minimize,maximize:");
    gtk_widget_set_halign(header, GTK_ALIGN_START);
    gtk_widget_set_valign(header, GTK_ALIGN_START);
    gtk_widget_add_css_class(header, "sivo-transparent");
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), header);
    gtk_window_set_child(GTK_WINDOW(d->window), overlay);

    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css,
                                    "headerbar.sivo-transparent { background: none; box-shadow: none; border: none; "
                                    "min-height: 0; }",
                                    -1);
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);

    GtkEventController* motion = gtk_event_controller_motion_new();
    g_signal_connect(motion, "motion", G_CALLBACK(Impl::motion), d);
    g_signal_connect(motion, "leave", G_CALLBACK(Impl::leave), d);
    gtk_widget_add_controller(d->area, motion);

    GtkGesture* click = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), 0);
    g_signal_connect(click, "pressed", G_CALLBACK(Impl::pressed), d);
    g_signal_connect(click, "released", G_CALLBACK(Impl::released), d);
    gtk_widget_add_controller(d->area, GTK_EVENT_CONTROLLER(click));

    GtkEventController* scroll = gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES);
    g_signal_connect(scroll, "scroll", G_CALLBACK(Impl::scroll), d);
    g_signal_connect(scroll, "scroll-begin", G_CALLBACK(Impl::scrollBegin), d);
    g_signal_connect(scroll, "scroll-end", G_CALLBACK(Impl::scrollEnd), d);
    gtk_widget_add_controller(d->area, scroll);

    GtkEventController* keys = gtk_event_controller_key_new();
    d->im = gtk_im_multicontext_new();
    gtk_im_context_set_client_widget(d->im, d->area);
    g_signal_connect(d->im, "commit", G_CALLBACK(Impl::commit), d);
    g_signal_connect(d->im, "preedit-changed", G_CALLBACK(Impl::preeditChanged), d);
    g_signal_connect(d->im, "preedit-end", G_CALLBACK(Impl::preeditEnd), d);
    gtk_event_controller_key_set_im_context(GTK_EVENT_CONTROLLER_KEY(keys), d->im);
    g_signal_connect(keys, "key-pressed", G_CALLBACK(Impl::keyPressed), d);
    gtk_widget_add_controller(d->area, keys);

    g_signal_connect(d->window, "close-request", G_CALLBACK(Impl::closeRequest), d);
    g_signal_connect(d->window, "realize", G_CALLBACK(Impl::realized), d);
    g_signal_connect(d->area, "map", G_CALLBACK(Impl::mapped), d);
    g_signal_connect(d->area, "unmap", G_CALLBACK(Impl::unmapped), d);
    host.setDisplayHandler([d] {
        d->stale = true;
        gtk_widget_queue_draw(d->area);
    });
    host.setFramePacer([d](bool running) { return d->pace(running); });
    // The pointer's shape follows what lies under it (a hand over links).
    host.setCursorHandler([area = d->area](ui::Cursor cursor) {
        gtk_widget_set_cursor_from_name(area, cursor == ui::Cursor::pointingHand ? "pointer" : nullptr);
    });
}

GtkHostWindow::~GtkHostWindow() {
    if (impl_->hintsIdle) g_source_remove(impl_->hintsIdle);
    if (impl_->heapIdle) g_source_remove(impl_->heapIdle);
    if (impl_->wholeFrameTimer) g_source_remove(impl_->wholeFrameTimer);
    impl_->host.setFramePacer(nullptr);
    impl_->host.setWindowVisible(false);
    impl_->host.setDisplayHandler(nullptr);
    impl_->host.setCursorHandler(nullptr);
    if (impl_->im) {
        gtk_im_context_set_client_widget(impl_->im, nullptr);
        g_object_unref(impl_->im);
    }
    if (impl_->window) {
        if (!impl_->closed) gtk_window_destroy(GTK_WINDOW(impl_->window));
        g_object_unref(impl_->window);
    }
}

void GtkHostWindow::followAppearance() {
    // GTK's own parts (the window buttons) take the theme's variant of what the
    // window shows, or their glyphs vanish on the dark drawing.
    const bool dark = impl_->appearance && impl_->appearance() == Appearance::dark;
    if (GtkSettings* settings = gtk_settings_get_default()) {
        gboolean current = FALSE;
        g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
        if (bool(current) != dark) g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
    }
}

void GtkHostWindow::present() {
    followAppearance();
    gtk_window_present(GTK_WINDOW(impl_->window));
    gtk_widget_grab_focus(impl_->area);
}

void GtkHostWindow::close() { gtk_window_close(GTK_WINDOW(impl_->window)); }

void GtkHostWindow::setCloseHandler(std::function<void()> handler) { impl_->onClose = std::move(handler); }

void GtkHostWindow::setAppearanceSource(std::function<Appearance()> source) { impl_->appearance = std::move(source); }

void GtkHostWindow::redraw() {
    followAppearance();
    impl_->stale = true;
    gtk_widget_queue_draw(impl_->area);
}

bool GtkHostWindow::initialize() {
    // Frame-sized images (GTK's and ours, the drawing helpers' too) come from the
    // heap rather than fresh mappings faulted in page by page at each frame, and the
    // heap keeps the room they touched.
    HeapRoom::keepOneHeap(kHeapImageBytes);
    return gtk_init_check();
}

void GtkHostWindow::connectClipboard() {
    Pasteboard::general().setWriteThrough([](const std::string& text) {
        if (GdkDisplay* display = gdk_display_get_default())
            gdk_clipboard_set_text(gdk_display_get_clipboard(display), text.c_str());
    });
}

void GtkHostWindow::connectDesktopDialogs() {
    ui::FileChooser::setShared(std::make_shared<GtkNativeFileChooser>(GTK_WINDOW(impl_->window)));
    GtkNativeFileChooser::connectIconTheme();
}

}  // namespace sivo
