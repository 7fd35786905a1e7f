#include "platform/ibus/IBusFrontend.h"

#include <ibus.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <map>
#include <set>

#include "platform/base/MainLoop.h"
#include "platform/base/ShortSlices.h"
#include "platform/base/SystemLog.h"
#include "platform/ibus/ClientApplication.h"
#include "platform/ibus/IBusCandidateTable.h"
#include "platform/ibus/IBusKeyTranslator.h"
#include "platform/ibus/IBusTextInput.h"
#include "platform/ui/WindowServer.h"

namespace sivo::ibus {

namespace {
class EngineContext;
}  // namespace

struct IBusFrontend::Impl {
    std::string busName;
    std::function<void()> onDisconnected;
    IBusBus* bus = nullptr;
    IBusFactory* factory = nullptr;
    imk::Server* server = nullptr;
    Display* display = nullptr;  // the focused window and the screen; none without X
    std::optional<std::vector<Workspace::InstalledApplication>> catalogue;  // read at the first focus
    std::map<std::string, std::optional<std::string>> identities;            // by WM_CLASS and program
    std::set<EngineContext*> contexts;
    bool panel = true;  // a panel on the bus draws IBus's candidates
    guint panelWatch = 0;
};

namespace {

IBusFrontend::Impl* gFrontend = nullptr;

// A window may go away between two requests; its errors are no reason to end.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// The X window that has the keyboard: its application's properties, and where its
// top left is on the screen when no window manager frame holds it (GTK 4 then
// reports the caret relative to the window).
struct FocusedWindow {
    ClientApplication::Window application;
    std::optional<Point> unframedOrigin;
};

std::optional<FocusedWindow> focusedWindow(Display* display) {
    ::Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == None || focus == PointerRoot) return std::nullopt;
    FocusedWindow out;
    ::Window window = focus, root = None, parent = None;
    for (int depth = 0; depth < 8; ++depth) {
        ::Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count)) return std::nullopt;
        if (children) XFree(children);
        XClassHint hint{};
        if (XGetClassHint(display, window, &hint)) {
            out.application.instance = hint.res_name ? hint.res_name : "";
            out.application.className = hint.res_class ? hint.res_class : "";
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
            break;
        }
        if (parent == root || parent == None) break;
        window = parent;
    }
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (pidAtom != None &&
        XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success &&
        data) {
        if (format == 32 && items == 1) {
            const unsigned long pid = *reinterpret_cast<unsigned long*>(data);
            std::error_code error;
            const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
            if (!error) out.application.executable = exe;
        }
        XFree(data);
    }
    if (parent == root) {
        int x = 0, y = 0;
        ::Window child = None;
        if (XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child)) out.unframedOrigin = Point{double(x), double(y)};
    }
    return out;
}

// One input context: its client, its session and the keys it holds down.
class EngineContext final : public IBusTextInput::Sink {
public:
    explicit EngineContext(IBusEngine* engine) : engine_(engine) {
        input_ = std::make_shared<IBusTextInput>(this);
        if (gFrontend && gFrontend->server) session_ = gFrontend->server->connect(input_);
        if (gFrontend) gFrontend->contexts.insert(this);
        tableReaders();
    }
    ~EngineContext() override {
        if (gFrontend) gFrontend->contexts.erase(this);
        input_->detach();
        if (session_ && active_) session_->deactivate();
    }

    bool processKey(guint keyval, guint keycode, guint state) {
        if (!session_) return false;
        auto event = keys_.translate(keyval, static_cast<std::uint16_t>(keycode), state, MainLoop::main().now());
        if (!event) return false;
        // The session may outlive this call's engine (the context closed while the
        // controller worked): keep the engine until the answer is back.
        g_object_ref(engine_);
        std::shared_ptr<imk::ClientSession> session = session_;
        bool handled = false;
        {
            // The application waits for the answer: the candidate window (and the
            // lookup table it hands on) follows at the next frame. Drawn at once
            // behind the answer, it took the CPU from the daemon and the application
            // while the preedit was on its way, and held up the next key.
            WindowServer::DeferredUpdates later;
            handled = session->handle(*event);
        }
        g_object_unref(engine_);
        return handled;
    }

    void focusIn() {
        // Surrounding text comes only once asked for, per context.
        ibus_engine_get_surrounding_text(engine_, nullptr, nullptr, nullptr);
        identifyWindow();
        if (session_ && !active_) {
            active_ = true;
            session_->activate();
        }
        registerProperties();
    }

    void focusOut() {
        keys_.reset();
        if (session_ && active_) {
            active_ = false;
            session_->deactivate();
        }
    }

    void requestSurroundingText() { ibus_engine_get_surrounding_text(engine_, nullptr, nullptr, nullptr); }

    // The lookup table goes out only while a panel or the client itself draws it.
    void tableReaders() {
        const bool clientDraws = (engine_->client_capabilities & IBUS_CAP_LOOKUP_TABLE) != 0;
        input_->setTableRead(clientDraws || (gFrontend && gFrontend->panel));
    }

    void surroundingText(IBusText* text, guint cursor, guint anchor) {
        if (!text) return;
        input_->setSurroundingText(ibus_text_get_text(text) ? ibus_text_get_text(text) : "", cursor, anchor);
    }

    void cursorLocation(int x, int y, int w, int h) {
        // IBus reports the caret with the origin at the screen's top left; the layer
        // puts it at the bottom left of its main screen.
        const auto screen = WindowServer::shared().mainScreen();
        const double height = screen ? screen->frame.size.height : 0;
        if (unframedOrigin_) {
            x += static_cast<int>(unframedOrigin_->x);
            y += static_cast<int>(unframedOrigin_->y);
        }
        input_->setCaretRect(Rect(x, height - (y + h), w, h));
    }

    // The client reset its context (a click elsewhere): its composition ends here too.
    void reset() {
        if (session_ && active_) {
            session_->cancelComposition();
        } else {
            input_->forgetMarkedText();
        }
    }

    void clickCandidate(guint index) { input_->clickCandidate(index); }
    void turnPage(bool backward) { input_->turnPage(backward); }

    void activateProperty(const char* name) {
        if (!session_ || !name) return;
        for (auto& item : session_->menu().items) {
            if (item.isSeparator || item.action != name) continue;
            if (item.perform) item.perform();
            registerProperties();  // a title may follow the state (a recording)
            return;
        }
        SystemLog::write(std::string("Sivo ibus: no menu item ") + name);
    }

    // IBusTextInput::Sink
    void commitText(const std::string& text) override {
        ibus_engine_commit_text(engine_, ibus_text_new_from_string(text.c_str()));
    }
    void deleteSurroundingText(int offset, unsigned count) override {
        ibus_engine_delete_surrounding_text(engine_, offset, count);
    }
    void updatePreeditText(const std::string& text, unsigned cursor) override {
        IBusText* preedit = ibus_text_new_from_string(text.c_str());
        ibus_text_append_attribute(preedit, IBUS_ATTR_TYPE_UNDERLINE, IBUS_ATTR_UNDERLINE_SINGLE, 0,
                                   static_cast<gint>(ibus_text_get_length(preedit)));
        ibus_engine_update_preedit_text(engine_, preedit, cursor, TRUE);
    }
    void updateLookupTable(const imk::CandidateListClient::Page& page) override {
        ibus_engine_update_lookup_table(engine_, IBusCandidateTable::make(page), TRUE);
    }
    void hideLookupTable() override { ibus_engine_hide_lookup_table(engine_); }
    void hidePreeditText() override {
        ibus_engine_update_preedit_text(engine_, ibus_text_new_from_static_string(""), 0, FALSE);
    }

private:
    // The application of the focused window, once per focus (never inside a key).
    void identifyWindow() {
        unframedOrigin_.reset();
        if (!gFrontend || !gFrontend->display) return;
        const auto window = focusedWindow(gFrontend->display);
        if (!window) return;
        unframedOrigin_ = window->unframedOrigin;
        const auto& app = window->application;
        const std::string key = app.instance + "\n" + app.className + "\n" +
                                (app.executable ? app.executable->string() : std::string());
        auto found = gFrontend->identities.find(key);
        if (found == gFrontend->identities.end()) {
            if (!gFrontend->catalogue) gFrontend->catalogue = Workspace::shared().installedApplications();
            found = gFrontend->identities.emplace(key, ClientApplication::identify(app, *gFrontend->catalogue)).first;
        }
        input_->setBundleIdentifier(found->second);
    }

    // The input menu as IBus properties: the same items and titles in order; an
    // item's key is its action.
    void registerProperties() {
        if (!session_) return;
        IBusPropList* list = ibus_prop_list_new();
        int separators = 0;
        for (const auto& item : session_->menu().items) {
            const std::string key = item.isSeparator ? "separator-" + std::to_string(separators++) : item.action;
            IBusProperty* property = ibus_property_new(
                key.c_str(), item.isSeparator ? PROP_TYPE_SEPARATOR : PROP_TYPE_NORMAL,
                ibus_text_new_from_string(item.title.c_str()), nullptr, nullptr, TRUE, TRUE, PROP_STATE_UNCHECKED,
                nullptr);
            ibus_prop_list_append(list, property);
        }
        ibus_engine_register_properties(engine_, list);
    }

    IBusEngine* engine_;
    std::shared_ptr<IBusTextInput> input_;
    std::shared_ptr<imk::ClientSession> session_;
    IBusKeyTranslator keys_;
    bool active_ = false;
    std::optional<Point> unframedOrigin_;
};

struct SivoEngine {
    IBusEngine parent;
    EngineContext* context;
};
struct SivoEngineClass {
    IBusEngineClass parent;
};

IBusEngineClass* gParentClass = nullptr;

EngineContext* contextOf(IBusEngine* engine) { return reinterpret_cast<SivoEngine*>(engine)->context; }

gboolean processKeyEvent(IBusEngine* engine, guint keyval, guint keycode, guint state) {
    EngineContext* context = contextOf(engine);
    return context && context->processKey(keyval, keycode, state) ? TRUE : FALSE;
}

void focusIn(IBusEngine* engine) {
    gParentClass->focus_in(engine);
    if (auto* context = contextOf(engine)) context->focusIn();
}

void focusOut(IBusEngine* engine) {
    gParentClass->focus_out(engine);
    if (auto* context = contextOf(engine)) context->focusOut();
}

void enable(IBusEngine* engine) {
    gParentClass->enable(engine);
    if (auto* context = contextOf(engine)) context->requestSurroundingText();
}

void setCapabilities(IBusEngine* engine, guint capabilities) {
    gParentClass->set_capabilities(engine, capabilities);
    if (auto* context = contextOf(engine)) context->tableReaders();
}

void reset(IBusEngine* engine) {
    gParentClass->reset(engine);
    if (auto* context = contextOf(engine)) context->reset();
}

void setSurroundingText(IBusEngine* engine, IBusText* text, guint cursor, guint anchor) {
    gParentClass->set_surrounding_text(engine, text, cursor, anchor);
    if (auto* context = contextOf(engine)) context->surroundingText(text, cursor, anchor);
}

void setCursorLocation(IBusEngine* engine, gint x, gint y, gint w, gint h) {
    gParentClass->set_cursor_location(engine, x, y, w, h);
    if (auto* context = contextOf(engine)) context->cursorLocation(x, y, w, h);
}

void propertyActivate(IBusEngine* engine, const gchar* name, guint state) {
    gParentClass->property_activate(engine, name, state);
    if (auto* context = contextOf(engine)) context->activateProperty(name);
}

void candidateClicked(IBusEngine* engine, guint index, guint button, guint state) {
    gParentClass->candidate_clicked(engine, index, button, state);
    // The secondary and middle buttons are a panel's own (a menu); a click picks.
    if (auto* context = contextOf(engine); context && button <= 1) context->clickCandidate(index);
}

void pageUp(IBusEngine* engine) {
    gParentClass->page_up(engine);
    if (auto* context = contextOf(engine)) context->turnPage(true);
}

void pageDown(IBusEngine* engine) {
    gParentClass->page_down(engine);
    if (auto* context = contextOf(engine)) context->turnPage(false);
}

void destroy(IBusObject* object) {
    auto* self = reinterpret_cast<SivoEngine*>(object);
    delete self->context;
    self->context = nullptr;
    IBUS_OBJECT_CLASS(gParentClass)->destroy(object);
}

void engineInit(GTypeInstance* instance, gpointer) {
    auto* self = reinterpret_cast<SivoEngine*>(instance);
    self->context = new EngineContext(&self->parent);
}

void engineClassInit(gpointer klass, gpointer) {
    gParentClass = static_cast<IBusEngineClass*>(g_type_class_peek_parent(klass));
    auto* engineClass = reinterpret_cast<IBusEngineClass*>(klass);
    engineClass->process_key_event = processKeyEvent;
    engineClass->focus_in = focusIn;
    engineClass->focus_out = focusOut;
    engineClass->enable = enable;
    engineClass->reset = reset;
    engineClass->set_capabilities = setCapabilities;
    engineClass->set_surrounding_text = setSurroundingText;
    engineClass->set_cursor_location = setCursorLocation;
    engineClass->property_activate = propertyActivate;
    engineClass->candidate_clicked = candidateClicked;
    engineClass->page_up = pageUp;
    engineClass->page_down = pageDown;
    reinterpret_cast<IBusObjectClass*>(klass)->destroy = destroy;
}

GType engineType() {
    static GType type = g_type_register_static_simple(
        IBUS_TYPE_ENGINE, "SivoIBusEngine", sizeof(SivoEngineClass),
        engineClassInit, sizeof(SivoEngine), engineInit, static_cast<GTypeFlags>(0));
    return type;
}

void panelChanged(IBusFrontend::Impl* impl, bool present) {
    impl->panel = present;
    for (EngineContext* context : impl->contexts) context->tableReaders();
}

void panelAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    panelChanged(static_cast<IBusFrontend::Impl*>(data), true);
}

void panelVanished(GDBusConnection*, const gchar*, gpointer data) {
    panelChanged(static_cast<IBusFrontend::Impl*>(data), false);
}

void disconnected(IBusBus*, gpointer data) {
    auto* impl = static_cast<IBusFrontend::Impl*>(data);
    SystemLog::write("Sivo ibus: the IBus daemon went away");
    if (impl->onDisconnected) impl->onDisconnected();
}

}  // namespace

IBusFrontend::IBusFrontend(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

IBusFrontend::~IBusFrontend() {
    if (gFrontend == impl_.get()) gFrontend = nullptr;
    if (impl_->panelWatch) g_bus_unwatch_name(impl_->panelWatch);
    if (impl_->factory) g_object_unref(impl_->factory);
    if (impl_->bus) {
        g_signal_handlers_disconnect_by_data(impl_->bus, impl_.get());
        g_object_unref(impl_->bus);
    }
    if (impl_->display) XCloseDisplay(impl_->display);
}

Result<std::unique_ptr<IBusFrontend>> IBusFrontend::connect(std::string busName,
                                                           std::function<void()> onDisconnected) {
    ibus_init();
    auto impl = std::make_unique<Impl>();
    impl->busName = std::move(busName);
    impl->onDisconnected = std::move(onDisconnected);
    impl->bus = ibus_bus_new();
    if (!ibus_bus_is_connected(impl->bus)) {
        g_object_unref(impl->bus);
        return Error{"ibus", 1, "IBus daemon not reachable"};
    }
    if (ibus_bus_name_has_owner(impl->bus, impl->busName.c_str())) {
        g_object_unref(impl->bus);
        return Error{"ibus", 2, "another process already serves " + impl->busName + " on IBus"};
    }
    g_signal_connect(impl->bus, "disconnected", G_CALLBACK(disconnected), impl.get());
    if (std::getenv("DISPLAY")) impl->display = XOpenDisplay(nullptr);
    if (impl->display) XSetErrorHandler(ignoreXError);
    return std::unique_ptr<IBusFrontend>(new IBusFrontend(std::move(impl)));
}

std::optional<Size> IBusFrontend::screenSize() const {
    if (!impl_->display) return std::nullopt;
    const int screen = DefaultScreen(impl_->display);
    return Size{double(DisplayWidth(impl_->display, screen)), double(DisplayHeight(impl_->display, screen))};
}

Result<void> IBusFrontend::serve(imk::Server& server) {
    impl_->server = &server;
    gFrontend = impl_.get();
    // Whether a panel draws IBus's candidates, now and as panels come and go.
    impl_->panel = ibus_bus_name_has_owner(impl_->bus, IBUS_SERVICE_PANEL);
    impl_->panelWatch =
        g_bus_watch_name_on_connection(ibus_bus_get_connection(impl_->bus), IBUS_SERVICE_PANEL,
                                       G_BUS_NAME_WATCHER_FLAGS_NONE, panelAppeared, panelVanished, impl_.get(), nullptr);
    // This loop answers the keys, whether or not the socket is served beside it.
    askForShortSlices();
    impl_->factory = ibus_factory_new(ibus_bus_get_connection(impl_->bus));
    ibus_factory_add_engine(impl_->factory, kEngineName, engineType());
    const guint reply = ibus_bus_request_name(impl_->bus, impl_->busName.c_str(), IBUS_BUS_NAME_FLAG_DO_NOT_QUEUE);
    if (reply != IBUS_BUS_REQUEST_NAME_REPLY_PRIMARY_OWNER && reply != IBUS_BUS_REQUEST_NAME_REPLY_ALREADY_OWNER)
        return Error{"ibus", 2, "another process already serves " + impl_->busName + " on IBus"};
    return {};
}

}  // namespace sivo::ibus
