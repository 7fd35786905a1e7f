#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/base/Color.h"
#include "platform/base/ObserverList.h"
#include "platform/base/Subscription.h"

namespace sivo {

class DesktopColorScheme;

// Pins the application's appearance to the system's light or dark setting (the
// global default "AppleInterfaceStyle") and re-pins it on every announcement. Where
// the preference file has no such setting, the desktop's own dark mode (the settings
// portal's "color-scheme") decides, followed as it changes.
struct SystemAppearance {
    SystemAppearance() = delete;

    static constexpr const char* kNotification = "AppleInterfaceThemeChangedNotification";

    // Dark when "AppleInterfaceStyle" is exactly the string "Dark", light when it is
    // any other string; without it, dark when the desktop prefers dark, else light.
    static Appearance system();
    static void apply();
    // "NSAppearanceNameAqua" / "NSAppearanceNameDarkAqua".
    static std::string name(Appearance appearance);

    // The shared observer: schedules apply() on the main loop for each announcement
    // and each change of the desktop's preference.
    class Receiver {
    public:
        void systemAppearanceDidChange();
        // Follows the announcements and the desktop's preference.
        void startObserving();
        // Lets go of both (a test ends with the loop it started on).
        void stopObserving();
        // Whether the desktop prefers dark, as last read (no when not observing).
        bool desktopPrefersDark() const;
        // Called on the main loop after each re-pin this receiver schedules.
        Subscription addObserver(std::function<void()> observer);

    private:
        Subscription observation_;
        std::unique_ptr<DesktopColorScheme> desktop_;
        ObserverList<> observers_;
    };
    static Receiver& receiver();
};

}  // namespace sivo
