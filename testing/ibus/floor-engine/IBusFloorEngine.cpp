// The least an IBus engine can do, as the floor of the road a key takes: letters
// show as the preedit, space commits "好", Escape drops the preedit.
// Serves the bus name "org.sivo.test.Floor" as the engine "floor".
#include <ibus.h>

#include <string>

namespace {

struct FloorEngine {
    IBusEngine parent;
    std::string* preedit;
};
struct FloorEngineClass {
    IBusEngineClass parent;
};

IBusEngineClass* parentClass = nullptr;

void show(IBusEngine* engine, const std::string& text) {
    ibus_engine_update_preedit_text(engine, ibus_text_new_from_string(text.c_str()),
                                    static_cast<guint>(g_utf8_strlen(text.c_str(), -1)), !text.empty());
}

gboolean processKey(IBusEngine* engine, guint keyval, guint, guint state) {
    if (state & IBUS_RELEASE_MASK) return FALSE;
    std::string& preedit = *reinterpret_cast<FloorEngine*>(engine)->preedit;
    if (keyval >= 'a' && keyval <= 'z') {
        preedit += static_cast<char>(keyval);
        show(engine, preedit);
        return TRUE;
    }
    if (preedit.empty()) return FALSE;
    if (keyval == IBUS_KEY_space) {
        preedit.clear();
        show(engine, preedit);
        ibus_engine_commit_text(engine, ibus_text_new_from_static_string("好"));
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
    self->preedit = nullptr;
    IBUS_OBJECT_CLASS(parentClass)->destroy(object);
}

void classInit(gpointer klass, gpointer) {
    parentClass = static_cast<IBusEngineClass*>(g_type_class_peek_parent(klass));
    reinterpret_cast<IBusEngineClass*>(klass)->process_key_event = processKey;
    reinterpret_cast<IBusObjectClass*>(klass)->destroy = destroy;
}

void instanceInit(GTypeInstance* self, gpointer) { reinterpret_cast<FloorEngine*>(self)->preedit = new std::string; }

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
