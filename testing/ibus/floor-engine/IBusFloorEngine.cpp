// The least an IBus engine can do, as the floor of the road a key takes: letters
// show as the preedit, space commits "好", Escape drops the preedit.
// Serves the bus name "org.sivo.test.Floor" as the engine "floor".
//
// With SIVO_FLOOR_ANSWER_MS set (tests of the road's clock), every answer shows that
// many ms after its key, and a key's release shows the last preedit shown again, half
// as late once more: as engines do that answer releases too.
#include <ibus.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace {

struct FloorEngine {
    IBusEngine parent;
    std::string* preedit;
    std::string* shown;  // the last preedit shown
};
struct FloorEngineClass {
    IBusEngineClass parent;
};

IBusEngineClass* parentClass = nullptr;

guint answerMs() {
    static const guint ms = [] {
        const char* set = std::getenv("SIVO_FLOOR_ANSWER_MS");
        return set ? static_cast<guint>(std::atoi(set)) : 0u;
    }();
    return ms;
}

// Runs `answer` now, or `ms` later while the engine lives.
void answerAfter(IBusEngine* engine, guint ms, std::function<void()> answer) {
    if (!ms) return answer();
    struct Later {
        IBusEngine* engine;
        std::function<void()> answer;
    };
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, ms,
        [](gpointer data) -> gboolean {
            auto* later = static_cast<Later*>(data);
            if (reinterpret_cast<FloorEngine*>(later->engine)->preedit) later->answer();
            return G_SOURCE_REMOVE;
        },
        new Later{static_cast<IBusEngine*>(g_object_ref(engine)), std::move(answer)},
        [](gpointer data) {
            auto* later = static_cast<Later*>(data);
            g_object_unref(later->engine);
            delete later;
        });
}

void showNow(IBusEngine* engine, const std::string& text) {
    *reinterpret_cast<FloorEngine*>(engine)->shown = text;
    ibus_engine_update_preedit_text(engine, ibus_text_new_from_string(text.c_str()),
                                    static_cast<guint>(g_utf8_strlen(text.c_str(), -1)), !text.empty());
}

void show(IBusEngine* engine, const std::string& text, const char* commit = nullptr) {
    answerAfter(engine, answerMs(), [engine, text, commit] {
        showNow(engine, text);
        if (commit) ibus_engine_commit_text(engine, ibus_text_new_from_static_string(commit));
    });
}

gboolean processKey(IBusEngine* engine, guint keyval, guint, guint state) {
    if (state & IBUS_RELEASE_MASK) {
        if (answerMs()) {
            answerAfter(engine, answerMs() * 3 / 2,
                        [engine] { showNow(engine, std::string(*reinterpret_cast<FloorEngine*>(engine)->shown)); });
        }
        return FALSE;
    }
    std::string& preedit = *reinterpret_cast<FloorEngine*>(engine)->preedit;
    if (keyval >= 'a' && keyval <= 'z') {
        preedit += static_cast<char>(keyval);
        show(engine, preedit);
        return TRUE;
    }
    if (preedit.empty()) return FALSE;
    if (keyval == IBUS_KEY_space) {
        preedit.clear();
        show(engine, preedit, "好");
        return TRUE;
    }
    if (keyval == IBUS_KEY_Escape) {
        preedit.clear();
        show(engine, preedit);
        return TRUE;
    }
    return FALSE;
}

void destroy(IBusObject* object) {
    auto* self = reinterpret_cast<FloorEngine*>(object);
    delete self->preedit;
    delete self->shown;
    self->preedit = nullptr;
    self->shown = nullptr;
    IBUS_OBJECT_CLASS(parentClass)->destroy(object);
}

void classInit(gpointer klass, gpointer) {
    parentClass = static_cast<IBusEngineClass*>(g_type_class_peek_parent(klass));
    reinterpret_cast<IBusEngineClass*>(klass)->process_key_event = processKey;
    reinterpret_cast<IBusObjectClass*>(klass)->destroy = destroy;
}

void instanceInit(GTypeInstance* self, gpointer) {
    reinterpret_cast<FloorEngine*>(self)->preedit = new std::string;
    reinterpret_cast<FloorEngine*>(self)->shown = new std::string;
}

}  // namespace

int main() {
    ibus_init();
    IBusBus* bus = ibus_bus_new();
    if (!ibus_bus_is_connected(bus)) return 1;
    g_signal_connect(bus, "disconnected", G_CALLBACK(+[](IBusBus*, gpointer) { ibus_quit(); }), nullptr);
    const GType type = g_type_register_static_simple(
        IBUS_TYPE_ENGINE, "FloorEngine", sizeof(FloorEngineClass), classInit,
        sizeof(FloorEngine), instanceInit, static_cast<GTypeFlags>(0));
    IBusFactory* factory = ibus_factory_new(ibus_bus_get_connection(bus));
    ibus_factory_add_engine(factory, "floor", type);
    ibus_bus_request_name(bus, "org.sivo.test.Floor", 0);
    ibus_main();
    return 0;
}
