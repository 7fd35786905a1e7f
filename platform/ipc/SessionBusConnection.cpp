#include "platform/ipc/SessionBusConnection.h"

#include <gio/gio.h>

#include <thread>

namespace sivo {

struct SessionBusConnection::Impl {
    GDBusConnection* connection = nullptr;
    std::string failure;
    GMainContext* context = nullptr;
    GMainLoop* contextLoop = nullptr;
    std::thread worker;
};

SessionBusConnection::SessionBusConnection() : impl_(std::make_unique<Impl>()) {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address) {
        impl_->connection = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_free(address);
    }
    if (!impl_->connection) {
        impl_->failure = error ? error->message : "unknown error";
        g_clear_error(&error);
        return;
    }
    g_dbus_connection_set_exit_on_close(impl_->connection, FALSE);
    impl_->context = g_main_context_new();
    impl_->contextLoop = g_main_loop_new(impl_->context, FALSE);
}

SessionBusConnection::~SessionBusConnection() {
    if (!impl_->connection) return;
    g_dbus_connection_flush_sync(impl_->connection, nullptr, nullptr);
    if (impl_->worker.joinable()) {
        // Quit from inside the context so the loop is surely running when asked.
        GSource* source = g_idle_source_new();
        g_source_set_callback(
            source,
            [](gpointer data) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(data));
                return G_SOURCE_REMOVE;
            },
            impl_->contextLoop, nullptr);
        g_source_attach(source, impl_->context);
        g_source_unref(source);
        impl_->worker.join();
    }
    g_dbus_connection_close_sync(impl_->connection, nullptr, nullptr);
    // Let the context release what subscriptions and calls left queued on it.
    while (g_main_context_iteration(impl_->context, FALSE)) {
    }
    g_object_unref(impl_->connection);
    while (g_main_context_iteration(impl_->context, FALSE)) {
    }
    g_main_loop_unref(impl_->contextLoop);
    g_main_context_unref(impl_->context);
}

GDBusConnection* SessionBusConnection::connection() const { return impl_->connection; }

const std::string& SessionBusConnection::failure() const { return impl_->failure; }

void SessionBusConnection::start(const std::function<void()>& setUp) {
    if (!impl_->connection || impl_->worker.joinable()) return;
    g_main_context_push_thread_default(impl_->context);
    setUp();
    g_main_context_pop_thread_default(impl_->context);
    // The context stays the thread's default there, so calls made from its
    // callbacks answer on it too.
    impl_->worker = std::thread([context = impl_->context, loop = impl_->contextLoop] {
        g_main_context_push_thread_default(context);
        g_main_loop_run(loop);
        g_main_context_pop_thread_default(context);
    });
}

}  // namespace sivo
