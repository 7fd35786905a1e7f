// A GTK 4 window with a text view that types through the desktop's input method and,
// under it, a read-only one holding kReaderText, driven over a line protocol on
// standard input and output:
//   "ready" is printed once the window is active and the view has the focus;
//   tap KEYSYM... / down KEYSYM / up KEYSYM  press keys through XTEST, by key code,
//                      20 ms apart; "sent" once the last went out;
//   text / preedit     print "text T" / "preedit P" (newlines as \n);
//   reader             prints "reader T": the read-only view's text;
//   clear              empties the buffer;
//   timed KIND KEYSYM  taps the key and prints "timed KIND MICROSECONDS" (or "timed
//                      none 0") from just before the press to the first change of KIND:
//                      "preedit" (the view's preedit, to a text it did not show at the
//                      press) or "commit" (the buffer);
//   property NAME      activates an input-method property of the focused context;
//   panel              becomes IBus's panel, "panel" once it holds the name;
//   table              "table C1 C2 ...": the candidates of the lookup table the panel
//                      was last handed ("table" alone when hidden or none);
//   pick N             as the panel, clicks the N-th candidate of the page it shows;
//   page up|down       as the panel, clicks a page button; "clicked" once sent;
//   click              clicks the focused view's middle through XTEST (GTK resets its input
//                      context), "clicked" once sent;
//   focus editor|reader  gives the view the focus, "focused" once it has it;
//   pace MS            the time between one key's release and the next press;
//   selection          "selection S E" of the focused view, in characters;
//   where              "where X Y W H": the focused view's first selected character
//                      (else the caret's), root pixels;
//   move X Y           moves the window on the root, "origin X Y" once there;
//   origin             "origin X Y": the window's top left on the root;
//   quit.
#include <gtk/gtk.h>
#include <gdk/x11/gdkx.h>
#include <glib-unix.h>
#include <ibus.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <ctime>
#include <string>

namespace {

constexpr const char* kReaderText = "The quick brown fox jumps over the lazy dog";

struct App {
    GtkWidget* window = nullptr;
    GtkWidget* view = nullptr;
    GtkTextBuffer* buffer = nullptr;
    GtkWidget* reader = nullptr;
    Display* keyboard = nullptr;  // its own connection, so XTEST never waits on GTK's
    std::string preedit;
    bool ready = false;
    // A timed key: when it was pressed, 0 when none waits.
    gint64 timedAt = 0;
    std::string timedKind;
    std::string timedPreedit;  // the preedit at the press
    guint timedTimeout = 0;
    GString* input = g_string_new(nullptr);
    std::deque<std::pair<std::string, bool>> keys;  // waiting to be sent: name, press
    bool keysOk = true;
    IBusBus* panelBus = nullptr;
    IBusPanelService* panel = nullptr;
    std::string panelTable;
};

guint keyGapMs = 20;

App app;

gint64 nowMicros() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return gint64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string bufferText() {
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(app.buffer, &start, &end);
    char* text = gtk_text_buffer_get_text(app.buffer, &start, &end, FALSE);
    std::string out = text;
    g_free(text);
    return out;
}

void finishTimed(const char* kind) {
    if (!app.timedAt || (app.timedKind != kind && std::string(kind) != "none")) return;
    const gint64 elapsed = nowMicros() - app.timedAt;
    app.timedAt = 0;
    if (app.timedTimeout) g_source_remove(app.timedTimeout);
    app.timedTimeout = 0;
    say(std::string("timed ") + kind + " " + std::to_string(std::string(kind) == "none" ? 0 : elapsed));
}

bool key(const char* name, bool press) {
    const KeySym symbol = XStringToKeysym(name);
    const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(app.keyboard, symbol);
    if (!code) return false;
    XTestFakeKeyEvent(app.keyboard, code, press ? True : False, CurrentTime);
    XFlush(app.keyboard);
    return true;
}

gboolean sendNextKey(gpointer) {
    while (!app.keys.empty()) {
        const auto [name, press] = app.keys.front();
        app.keys.pop_front();
        app.keysOk = key(name.c_str(), press) && app.keysOk;
        if (!press && !app.keys.empty()) {
            g_timeout_add(keyGapMs, sendNextKey, nullptr);
            return G_SOURCE_REMOVE;
        }
    }
    say(app.keysOk ? "sent" : "unknown key");
    return G_SOURCE_REMOVE;
}

void checkReady() {
    if (app.ready || !gtk_window_is_active(GTK_WINDOW(app.window)) || !gtk_widget_has_focus(app.view)) return;
    app.ready = true;
    say("ready");
}

GtkTextView* focusedView();

bool click() {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(app.window));
    if (!surface || !GDK_IS_X11_SURFACE(surface)) return false;
    // The middle of the focused view, in the window, then on the root.
    GtkWidget* view = GTK_WIDGET(focusedView());
    double inX = 0, inY = 0;
    if (!gtk_widget_translate_coordinates(view, app.window, gtk_widget_get_width(view) / 2.0,
                                          gtk_widget_get_height(view) / 2.0, &inX, &inY))
        return false;
    int x = 0, y = 0;
    ::Window child = None;
    XTranslateCoordinates(app.keyboard, gdk_x11_surface_get_xid(surface), DefaultRootWindow(app.keyboard),
                          static_cast<int>(inX), static_cast<int>(inY), &x, &y, &child);
    XTestFakeMotionEvent(app.keyboard, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(app.keyboard, 1, True, CurrentTime);
    XTestFakeButtonEvent(app.keyboard, 1, False, CurrentTime);
    XFlush(app.keyboard);
    return true;
}

void activateProperty(const std::string& name) {
    IBusBus* bus = ibus_bus_new();
    bool done = false;
    if (ibus_bus_is_connected(bus)) {
        if (gchar* path = ibus_bus_current_input_context(bus)) {
            IBusInputContext* context =
                ibus_input_context_get_input_context(path, ibus_bus_get_connection(bus));
            if (context) {
                ibus_input_context_property_activate(context, name.c_str(), PROP_STATE_CHECKED);
                g_object_unref(context);
                done = true;
            }
            g_free(path);
        }
    }
    g_object_unref(bus);
    say(done ? "property ok" : "property failed");
}

// IBus's panel, played here: it keeps the lookup tables the daemon hands on.
struct TestPanel {
    IBusPanelService parent;
};
struct TestPanelClass {
    IBusPanelServiceClass parent;
};
G_DEFINE_TYPE(TestPanel, test_panel, IBUS_TYPE_PANEL_SERVICE)

void panelUpdateTable(IBusPanelService*, IBusLookupTable* table, gboolean visible) {
    std::string line;
    for (guint i = 0; visible && i < ibus_lookup_table_get_number_of_candidates(table); ++i)
        line += std::string(line.empty() ? "" : " ") + ibus_text_get_text(ibus_lookup_table_get_candidate(table, i));
    app.panelTable = line;
}

void panelHideTable(IBusPanelService*) { app.panelTable.clear(); }

void test_panel_class_init(TestPanelClass* klass) {
    auto* panel = reinterpret_cast<IBusPanelServiceClass*>(klass);
    panel->update_lookup_table = panelUpdateTable;
    panel->hide_lookup_table = panelHideTable;
}

void test_panel_init(TestPanel*) {}

void becomePanel() {
    if (!app.panelBus) {
        app.panelBus = ibus_bus_new();
        if (!ibus_bus_is_connected(app.panelBus)) return say("panel failed");
        app.panel = IBUS_PANEL_SERVICE(g_object_new(test_panel_get_type(), "object-path", IBUS_PATH_PANEL,
                                                    "connection", ibus_bus_get_connection(app.panelBus), nullptr));
        ibus_bus_request_name(app.panelBus, IBUS_SERVICE_PANEL, 0);
    }
    say("panel");
}

GtkTextView* focusedView() {
    return GTK_TEXT_VIEW(gtk_widget_has_focus(app.reader) ? app.reader : app.view);
}

// The window's top left on the root, in pixels.
std::pair<int, int> origin() {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(app.window));
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(app.keyboard, gdk_x11_surface_get_xid(surface), DefaultRootWindow(app.keyboard), 0, 0, &x,
                          &y, &child);
    return {x, y};
}

void sayOrigin() {
    const auto [x, y] = origin();
    say("origin " + std::to_string(x) + " " + std::to_string(y));
}

void where() {
    GtkTextView* view = focusedView();
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
    GtkTextIter start, end;
    gtk_text_buffer_get_selection_bounds(buffer, &start, &end);
    GdkRectangle location;
    gtk_text_view_get_iter_location(view, &start, &location);
    int wx = 0, wy = 0;
    gtk_text_view_buffer_to_window_coords(view, GTK_TEXT_WINDOW_WIDGET, location.x, location.y, &wx, &wy);
    graphene_point_t in{float(wx), float(wy)}, out;
    if (!gtk_widget_compute_point(GTK_WIDGET(view), app.window, &in, &out)) out = in;
    double sx = 0, sy = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(app.window), &sx, &sy);
    const auto [x, y] = origin();
    say("where " + std::to_string(int(x + sx + out.x)) + " " + std::to_string(int(y + sy + out.y)) + " " +
        std::to_string(location.width) + " " + std::to_string(location.height));
}

void command(const std::string& line) {
    const auto space = line.find(' ');
    const std::string verb = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (verb == "text") {
        say("text " + escaped(bufferText()));
    } else if (verb == "reader") {
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(app.reader));
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(buffer, &start, &end);
        char* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
        say("reader " + escaped(text));
        g_free(text);
    } else if (verb == "preedit") {
        say("preedit " + escaped(app.preedit));
    } else if (verb == "clear") {
        gtk_text_buffer_set_text(app.buffer, "", 0);
        say("cleared");
    } else if (verb == "tap" || verb == "down" || verb == "up") {
        gchar** names = g_strsplit(rest.c_str(), " ", -1);
        for (gchar** n = names; *n; ++n) {
            if (!**n) continue;
            if (verb != "up") app.keys.push_back({*n, true});
            if (verb != "down") app.keys.push_back({*n, false});
        }
        g_strfreev(names);
        // Keys go out a typist's pace apart: a key the input method leaves to the
        // application is handed back to GTK later, and one sent before that would
        // overtake it.
        app.keysOk = true;
        sendNextKey(nullptr);
    } else if (verb == "timed") {
        app.timedTimeout = g_timeout_add(2000, [](gpointer) -> gboolean {
            app.timedTimeout = 0;
            finishTimed("none");
            return G_SOURCE_REMOVE;
        }, nullptr);
        const auto gap = rest.find(' ');
        app.timedKind = rest.substr(0, gap);
        app.timedPreedit = app.preedit;
        const std::string name = gap == std::string::npos ? "" : rest.substr(gap + 1);
        app.timedAt = nowMicros();
        key(name.c_str(), true);
        key(name.c_str(), false);
    } else if (verb == "click") {
        say(click() ? "clicked" : "click failed");
    } else if (verb == "focus") {
        GtkWidget* target = rest == "reader" ? app.reader : app.view;
        gtk_widget_grab_focus(target);
        g_timeout_add(10, [](gpointer target) -> gboolean {
            if (!gtk_widget_has_focus(GTK_WIDGET(target))) return G_SOURCE_CONTINUE;
            say("focused");
            return G_SOURCE_REMOVE;
        }, target);
    } else if (verb == "pace") {
        keyGapMs = static_cast<guint>(std::max(1, std::atoi(rest.c_str())));
        say("paced");
    } else if (verb == "selection") {
        GtkTextIter start, end;
        gtk_text_buffer_get_selection_bounds(gtk_text_view_get_buffer(focusedView()), &start, &end);
        say("selection " + std::to_string(gtk_text_iter_get_offset(&start)) + " " +
            std::to_string(gtk_text_iter_get_offset(&end)));
    } else if (verb == "where") {
        where();
    } else if (verb == "origin") {
        sayOrigin();
    } else if (verb == "move") {
        int x = 0, y = 0;
        std::sscanf(rest.c_str(), "%d %d", &x, &y);
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(app.window));
        XMoveWindow(app.keyboard, gdk_x11_surface_get_xid(surface), x, y);
        XSync(app.keyboard, False);
        static std::pair<int, int> wanted;
        wanted = {x, y};
        g_timeout_add(10, [](gpointer) -> gboolean {
            if (origin() != wanted) return G_SOURCE_CONTINUE;
            sayOrigin();
            return G_SOURCE_REMOVE;
        }, nullptr);
    } else if (verb == "property") {
        activateProperty(rest);
    } else if (verb == "panel") {
        becomePanel();
    } else if (verb == "table") {
        say("table" + (app.panelTable.empty() ? "" : " " + app.panelTable));
    } else if ((verb == "pick" || verb == "page") && !app.panel) {
        say("no panel");
    } else if (verb == "pick") {
        ibus_panel_service_candidate_clicked(app.panel, static_cast<guint>(std::atoi(rest.c_str())), 1, 0);
        say("clicked");
    } else if (verb == "page") {
        if (rest == "up")
            ibus_panel_service_page_up(app.panel);
        else
            ibus_panel_service_page_down(app.panel);
        say("clicked");
    } else if (verb == "quit") {
        gtk_window_destroy(GTK_WINDOW(app.window));
    } else {
        say("unknown command");
    }
}

gboolean readInput(gint fd, GIOCondition, gpointer) {
    char chunk[4096];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) {
        gtk_window_destroy(GTK_WINDOW(app.window));
        return G_SOURCE_REMOVE;
    }
    g_string_append_len(app.input, chunk, n);
    for (;;) {
        const char* newline = static_cast<const char*>(memchr(app.input->str, '\n', app.input->len));
        if (!newline) break;
        const std::string line(app.input->str, newline - app.input->str);
        g_string_erase(app.input, 0, newline - app.input->str + 1);
        command(line);
    }
    return G_SOURCE_CONTINUE;
}

void activate(GtkApplication* application, gpointer) {
    app.window = gtk_application_window_new(application);
    gtk_window_set_title(GTK_WINDOW(app.window), "ibus-text-app");
    gtk_window_set_default_size(GTK_WINDOW(app.window), 400, 200);
    app.view = gtk_text_view_new();
    gtk_widget_set_vexpand(app.view, TRUE);
    app.buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(app.view));
    app.reader = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(app.reader), FALSE);
    gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(app.reader), TRUE);
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(app.reader)), kReaderText, -1);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_box_append(GTK_BOX(box), app.view);
    gtk_box_append(GTK_BOX(box), app.reader);
    gtk_window_set_child(GTK_WINDOW(app.window), box);
    g_signal_connect(app.buffer, "changed", G_CALLBACK(+[](GtkTextBuffer*, gpointer) { finishTimed("commit"); }),
                     nullptr);
    g_signal_connect(app.view, "preedit-changed", G_CALLBACK(+[](GtkTextView*, const char* text, gpointer) {
                         app.preedit = text ? text : "";
                         // An engine that answers releases too shows the last key's
                         // preedit again, often after the next press: that is no answer.
                         if (app.preedit != app.timedPreedit) finishTimed("preedit");
                     }),
                     nullptr);
    auto notify = G_CALLBACK(+[](GObject*, GParamSpec*, gpointer) { checkReady(); });
    g_signal_connect(app.window, "notify::is-active", notify, nullptr);
    g_signal_connect(app.view, "notify::has-focus", notify, nullptr);
    gtk_window_present(GTK_WINDOW(app.window));
    gtk_widget_grab_focus(app.view);
    checkReady();
    g_unix_fd_add(0, G_IO_IN, readInput, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    app.keyboard = XOpenDisplay(nullptr);
    if (!app.keyboard) {
        std::fprintf(stderr, "ibus-text-app: no X display\n");
        return 2;
    }
    GtkApplication* application = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
    g_signal_connect(application, "activate", G_CALLBACK(activate), nullptr);
    const int status = g_application_run(G_APPLICATION(application), argc, argv);
    g_object_unref(application);
    XCloseDisplay(app.keyboard);
    return status;
}
