#include "platform/gtk/GtkAppInstance.h"

#include <gtk/gtk.h>

#include "platform/base/SystemLog.h"

namespace sivo {

struct GtkAppInstance::Impl {
    GtkApplication* app = nullptr;
    std::function<void()> onActivate;

    static void activated(GApplication*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (self->onActivate) self->onActivate();
    }
};

GtkAppInstance::GtkAppInstance(const std::string& identifier) : impl_(std::make_unique<Impl>()) {
    if (!g_application_id_is_valid(identifier.c_str())) return;
    impl_->app = gtk_application_new(identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(impl_->app, "activate", G_CALLBACK(Impl::activated), impl_.get());
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(impl_->app), nullptr, &error)) {
        SystemLog::write(std::string("SivoSettings: no single instance (") + (error ? error->message : "?") + ")");
        g_clear_error(&error);
        return;
    }
    if (g_application_get_is_remote(G_APPLICATION(impl_->app))) {
        g_application_activate(G_APPLICATION(impl_->app));
        handedOver_ = true;
    }
}

GtkAppInstance::~GtkAppInstance() {
    // A start that handed over ends right after; GLib warns about a remote
    // application taken down before the process, so that one is left to the exit.
    if (impl_->app && !handedOver_) g_object_unref(impl_->app);
}

void GtkAppInstance::setActivationHandler(std::function<void()> handler) { impl_->onActivate = std::move(handler); }

}  // namespace sivo
