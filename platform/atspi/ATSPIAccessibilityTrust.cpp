#include "platform/atspi/ATSPIAccessibilityTrust.h"

#include <gio/gio.h>

#include "platform/base/SystemLog.h"
#include "platform/ipc/SessionBusConnection.h"

namespace sivo::atspi {

ATSPIAccessibilityTrust::ATSPIAccessibilityTrust() : bus_(std::make_unique<SessionBusConnection>()) {}

ATSPIAccessibilityTrust::~ATSPIAccessibilityTrust() = default;

bool ATSPIAccessibilityTrust::isTrusted() const {
    if (trusted_) return true;
    GDBusConnection* connection = bus_->connection();
    if (!connection) return false;
    const auto now = std::chrono::steady_clock::now();
    if (askedAt_ && now - *askedAt_ < std::chrono::duration<double>(kRecheckSeconds)) return false;
    askedAt_ = now;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                  "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, kTimeoutMs, nullptr, &error);
    if (!reply) {
        g_clear_error(&error);
        return false;
    }
    const gchar* address = nullptr;
    g_variant_get(reply, "(&s)", &address);
    trusted_ = address && *address;
    g_variant_unref(reply);
    return trusted_;
}

bool ATSPIAccessibilityTrust::isTrustedWithOptions(bool prompt) {
    const bool trusted = isTrusted();
    if (!trusted && prompt && !told_) {
        told_ = true;
        SystemLog::write("Sivo: 辅助功能不可用：会话总线上没有 AT-SPI 无障碍总线（org.a11y.Bus），请安装并启用 at-spi2-core");
    }
    return trusted;
}

}  // namespace sivo::atspi
