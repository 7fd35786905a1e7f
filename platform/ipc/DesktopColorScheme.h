#pragma once

#include <functional>
#include <memory>

#include "platform/base/MainLoop.h"

namespace sivo {

// The desktop's own light or dark preference: "color-scheme" in the namespace
// "org.freedesktop.appearance" of the freedesktop settings portal on the session bus
// (0 no preference, 1 prefer dark, 2 prefer light). It is read once without
// blocking (ReadOne, or Read from an older portal) and followed through the
// portal's SettingChanged signal; each change of the value runs `changed` on the
// main loop of the time (MainLoop::main()).
// Without a bus or a portal it stays noPreference.
class DesktopColorScheme {
public:
    enum class Scheme { noPreference = 0, preferDark = 1, preferLight = 2 };

    static constexpr const char* kBusName = "org.freedesktop.portal.Desktop";
    static constexpr const char* kObjectPath = "/org/freedesktop/portal/desktop";
    static constexpr const char* kInterface = "org.freedesktop.portal.Settings";
    static constexpr const char* kNamespace = "org.freedesktop.appearance";
    static constexpr const char* kKey = "color-scheme";

    explicit DesktopColorScheme(std::function<void()> changed);
    ~DesktopColorScheme();
    DesktopColorScheme(const DesktopColorScheme&) = delete;
    DesktopColorScheme& operator=(const DesktopColorScheme&) = delete;

    // Any thread.
    Scheme scheme() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace sivo
