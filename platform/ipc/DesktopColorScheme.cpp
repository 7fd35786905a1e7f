#include "platform/ipc/DesktopColorScheme.h"

#include <gio/gio.h>

#include <atomic>
#include <cstring>

#include "platform/ipc/SessionBusConnection.h"

namespace sivo {

namespace {

// The value inside however many variants the portal wrapped it in (Read wraps it
// twice); values other than the three known ones count as no preference.
DesktopColorScheme::Scheme decode(GVariant* value) {
    GVariant* inner = g_variant_ref(value);
    for (int depth = 0; depth < 4 && g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT); ++depth) {
        GVariant* next = g_variant_get_variant(inner);
        g_variant_unref(inner);
        inner = next;
    }
    auto scheme = DesktopColorScheme::Scheme::noPreference;
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
        const guint32 number = g_variant_get_uint32(inner);
        if (number == 1) scheme = DesktopColorScheme::Scheme::preferDark;
        if (number == 2) scheme = DesktopColorScheme::Scheme::preferLight;
    }
    g_variant_unref(inner);
    return scheme;
}

}  // namespace

struct DesktopColorScheme::Impl {
    explicit Impl(std::function<void()> changed) : changed(std::move(changed)) {}

    std::function<void()> changed;
    std::atomic<int> scheme{static_cast<int>(Scheme::noPreference)};
    std::unique_ptr<SessionBusConnection> bus;
    GCancellable* cancellable = nullptr;
    guint subscription = 0;

    // On the bus thread.
    void update(Scheme value, const std::weak_ptr<Impl>& self) {
        if (scheme.exchange(static_cast<int>(value)) == static_cast<int>(value)) return;
        MainLoop::main().post([self] {
            if (auto strong = self.lock(); strong && strong->changed) strong->changed();
        });
    }

    static void settingChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                               GVariant* parameters, gpointer data) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
        const gchar* space = nullptr;
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
        auto* weak = static_cast<std::weak_ptr<Impl>*>(data);
        if (std::strcmp(space, kNamespace) == 0 && std::strcmp(key, kKey) == 0) {
            if (auto strong = weak->lock()) strong->update(decode(value), *weak);
        }
        g_variant_unref(value);
    }

    static void freeWeak(gpointer data) { delete static_cast<std::weak_ptr<Impl>*>(data); }

    struct Call {
        std::weak_ptr<Impl> self;
        const char* method;
    };

    void read(const std::weak_ptr<Impl>& self, const char* method) {
        g_dbus_connection_call(bus->connection(), kBusName, kObjectPath, kInterface, method,
                               g_variant_new("(ss)", kNamespace, kKey), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
                               5000, cancellable, answered, new Call{self, method});
    }

    static void answered(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        auto strong = call->self.lock();
        if (!reply) {
            // A portal from before ReadOne answers Read only; no portal at all, or a
            // desktop without the setting, leaves no preference.
            const bool olderPortal = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
            g_clear_error(&error);
            if (strong && olderPortal && std::strcmp(call->method, "ReadOne") == 0) strong->read(call->self, "Read");
            return;
        }
        GVariant* value = g_variant_get_child_value(reply, 0);
        if (strong) strong->update(decode(value), call->self);
        g_variant_unref(value);
        g_variant_unref(reply);
    }
};

DesktopColorScheme::DesktopColorScheme(std::function<void()> changed)
    : impl_(std::make_shared<Impl>(std::move(changed))) {
    impl_->bus = std::make_unique<SessionBusConnection>();
    GDBusConnection* connection = impl_->bus->connection();
    if (!connection) return;
    impl_->cancellable = g_cancellable_new();
    std::weak_ptr<Impl> self = impl_;
    impl_->bus->start([&] {
        // Only the portal's own signals: the bus matches the sender by the name it owns.
        impl_->subscription = g_dbus_connection_signal_subscribe(
            connection, kBusName, kInterface, "SettingChanged", kObjectPath, kNamespace, G_DBUS_SIGNAL_FLAGS_NONE,
            Impl::settingChanged, new std::weak_ptr<Impl>(self), Impl::freeWeak);
        impl_->read(self, "ReadOne");
    });
}

DesktopColorScheme::~DesktopColorScheme() {
    if (GDBusConnection* connection = impl_->bus->connection()) {
        g_cancellable_cancel(impl_->cancellable);
        g_dbus_connection_signal_unsubscribe(connection, impl_->subscription);
    }
    impl_->bus.reset();
    if (impl_->cancellable) g_object_unref(impl_->cancellable);
}

DesktopColorScheme::Scheme DesktopColorScheme::scheme() const { return static_cast<Scheme>(impl_->scheme.load()); }

}  // namespace sivo
