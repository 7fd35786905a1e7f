#pragma once

#include <string>

#include "platform/base/Color.h"
#include "platform/base/Subscription.h"

namespace sivo {

// Pins the application's appearance to the system's light or dark setting (the
// global default "AppleInterfaceStyle") and re-pins it on every announcement.
struct SystemAppearance {
    SystemAppearance() = delete;

    static constexpr const char* kNotification = "AppleInterfaceThemeChangedNotification";

    // Dark when "AppleInterfaceStyle" is exactly the string "Dark", else light.
    static Appearance system();
    static void apply();
    // "NSAppearanceNameAqua" / "NSAppearanceNameDarkAqua".
    static std::string name(Appearance appearance);

    // The shared observer: schedules apply() on the main loop for each announcement.
    class Receiver {
    public:
        void systemAppearanceDidChange();
        void startObserving();

    private:
        Subscription observation_;
    };
    static Receiver& receiver();
};

}  // namespace sivo
