// The appearance follower and the desktop's settings portal, on a private session
// bus (dbus-run-session; see the CMake file). The test owns a stand-in portal.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "platform/ipc/DesktopColorScheme.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "platform/ipc/GlobalDefaults.h"
#include "platform/ipc/SessionBusConnection.h"
#include "platform/ui/WindowServer.h"
#include "shell/chrome/SystemAppearance.h"
#include "testing/ime/ImeHarness.h"

namespace sivo {
namespace {

constexpr const char* kPortalInterfaceXml = R"(
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadOne">
      <arg type="s" name="namespace" direction="in"/><arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/><arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/><arg type="s" name="key"/><arg type="v" name="value"/>
    </signal>
  </interface>
</node>)";

// The desktop's portal as the test scripts it: it owns the portal's name and answers
// ReadOne (unless it plays an older portal, which knows only Read, whose value comes
// wrapped twice) and announces changes.
class StandInPortal {
public:
    StandInPortal(std::uint32_t scheme, bool knowsReadOne) : scheme_(scheme), knowsReadOne_(knowsReadOne) {
        node_ = g_dbus_node_info_new_for_xml(kPortalInterfaceXml, nullptr);
        GDBusConnection* connection = bus_.connection();
        if (!connection) return;
        bus_.start([&] {
            static const GDBusInterfaceVTable vtable = {methodCall, nullptr, nullptr, {}};
            registration_ = g_dbus_connection_register_object(connection, DesktopColorScheme::kObjectPath,
                                                              node_->interfaces[0], &vtable, this, nullptr, nullptr);
        });
        GVariant* reply = g_dbus_connection_call_sync(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", DesktopColorScheme::kBusName, 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply) {
            guint32 result = 0;
            g_variant_get(reply, "(u)", &result);
            owner_ = result == 1;
            g_variant_unref(reply);
        }
    }
    ~StandInPortal() {
        if (registration_) g_dbus_connection_unregister_object(bus_.connection(), registration_);
        g_dbus_node_info_unref(node_);
    }

    bool ownsTheName() const { return owner_; }
    int reads() const { return reads_; }

    void change(const char* space, const char* key, std::uint32_t scheme) {
        if (std::string(space) == DesktopColorScheme::kNamespace && std::string(key) == DesktopColorScheme::kKey)
            scheme_ = scheme;
        announce(bus_.connection(), space, key, scheme);
    }

    static void announce(GDBusConnection* connection, const char* space, const char* key, std::uint32_t scheme) {
        g_dbus_connection_emit_signal(connection, nullptr, DesktopColorScheme::kObjectPath,
                                      DesktopColorScheme::kInterface, "SettingChanged",
                                      g_variant_new("(ssv)", space, key, g_variant_new_uint32(scheme)), nullptr);
        g_dbus_connection_flush_sync(connection, nullptr, nullptr);
    }

private:
    static void methodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<StandInPortal*>(data);
        ++self->reads_;
        const gchar* space = nullptr;
        const gchar* key = nullptr;
        g_variant_get(parameters, "(&s&s)", &space, &key);
        const bool readOne = std::string(method) == "ReadOne";
        if (readOne && !self->knowsReadOne_) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                       "No such method “ReadOne”");
            return;
        }
        if (std::string(space) != DesktopColorScheme::kNamespace || std::string(key) != DesktopColorScheme::kKey) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                                       "Requested setting not found");
            return;
        }
        GVariant* value = g_variant_new_uint32(self->scheme_);
        if (!readOne) value = g_variant_new_variant(value);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    }

    SessionBusConnection bus_;
    GDBusNodeInfo* node_ = nullptr;
    guint registration_ = 0;
    bool owner_ = false;
    std::atomic<std::uint32_t> scheme_;
    bool knowsReadOne_;
    std::atomic<int> reads_{0};
};

// A home without a preference file, the loop, and the follower observing.
class PortalFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
            if (std::getenv("SIVO_REQUIRE_SESSION_BUS")) FAIL() << "no session bus";
            GTEST_SKIP() << "no D-Bus session bus";
        }
        DistributedNotificationCenter::setShared(center_);
        WindowServer::shared().reset();
    }
    void TearDown() override {
        SystemAppearance::receiver().stopObserving();
        DistributedNotificationCenter::setShared(nullptr);
    }
    void follow() {
        SystemAppearance::receiver().startObserving();
        SystemAppearance::apply();
    }
    bool becomes(Appearance appearance, double seconds = 10) {
        return loop_.runUntil([&] { return WindowServer::shared().appearance() == appearance; }, seconds);
    }
    // The platform's own announcement that its setting changed.
    void announce() { center_->post(SystemAppearance::kNotification); }

    testing::ScratchHome home_;
    ManualMainLoop loop_;
    ScopedMainLoop scope_{loop_};
    std::shared_ptr<LocalNotificationCenter> center_ = std::make_shared<LocalNotificationCenter>(loop_);
};

TEST_F(PortalFixture, DISABLED_TheDesktopsDarkModeTurnsTheAppearanceDarkUnlessThePreferenceFileSaysOtherwise) {
    StandInPortal portal(1, true);
    ASSERT_TRUE(portal.ownsTheName());
    int redraws = 0;
    Subscription observer = SystemAppearance::receiver().addObserver([&] { ++redraws; });
    follow();
    ASSERT_TRUE(becomes(Appearance::dark)) << "read from the portal";
    EXPECT_EQ(redraws, 1);

    portal.change(DesktopColorScheme::kNamespace, DesktopColorScheme::kKey, 2);
    EXPECT_TRUE(becomes(Appearance::light)) << "prefer light";
    portal.change(DesktopColorScheme::kNamespace, DesktopColorScheme::kKey, 1);
    EXPECT_TRUE(becomes(Appearance::dark)) << "prefer dark again";

    // Another program on the bus cannot pose as the portal, and other settings of
    // the portal leave the appearance alone.
    SessionBusConnection rogue;
    StandInPortal::announce(rogue.connection(), DesktopColorScheme::kNamespace, DesktopColorScheme::kKey, 2);
    portal.change(DesktopColorScheme::kNamespace, "accent-color", 2);
    portal.change("org.gnome.desktop.interface", DesktopColorScheme::kKey, 2);
    EXPECT_FALSE(becomes(Appearance::light, 1));
    EXPECT_EQ(SystemAppearance::system(), Appearance::dark);

    // The preference file still wins, either way.
    GlobalDefaults::setString("AppleInterfaceStyle", "Light");
    announce();
    EXPECT_TRUE(becomes(Appearance::light)) << "the file says light";
    portal.change(DesktopColorScheme::kNamespace, DesktopColorScheme::kKey, 2);
    GlobalDefaults::setString("AppleInterfaceStyle", "Dark");
    announce();
    EXPECT_TRUE(becomes(Appearance::dark)) << "the file says dark";
    GlobalDefaults::remove("AppleInterfaceStyle");
    announce();
    EXPECT_TRUE(becomes(Appearance::light)) << "without it, the portal's light again";
}

TEST_F(PortalFixture, DISABLED_AnOlderPortalIsAskedThroughRead) {
    StandInPortal portal(1, false);
    ASSERT_TRUE(portal.ownsTheName());
    follow();
    EXPECT_TRUE(becomes(Appearance::dark));
    EXPECT_EQ(portal.reads(), 2) << "ReadOne, then Read";
}

TEST_F(PortalFixture, DISABLED_WithoutAPortalTheAppearanceStaysLight) {
    follow();
    EXPECT_FALSE(becomes(Appearance::dark, 1));
    EXPECT_EQ(SystemAppearance::system(), Appearance::light);
}

}  // namespace
}  // namespace sivo
