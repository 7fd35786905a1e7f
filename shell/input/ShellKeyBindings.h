#pragma once

#include <cstdint>
#include <optional>

#include "core/prefs/KeyBinding.h"
#include "platform/base/Subscription.h"

namespace sivo {

// The voice and translate keys resolved to a key code and modifier flag, so the key
// road never reads the preferences; reloaded on the key-bindings notification.
// Main thread only.
class ShellKeyBindings {
public:
    struct Resolved {
        std::uint16_t keyCode = 0;
        std::uint64_t nsFlag = 0;
        std::uint64_t cgMask = 0;  // the same flag as an event-tap flag
        bool operator==(const Resolved&) const = default;
    };

    static ShellKeyBindings& shared();

    std::optional<Resolved> voice();
    std::optional<Resolved> translate();

    // Only a bare right-hand modifier resolves.
    static std::optional<Resolved> resolve(const std::optional<KeyBinding>& binding);

private:
    void ensureObserving();
    void reload();

    std::optional<Resolved> voiceResolved_;
    std::optional<Resolved> translateResolved_;
    bool observing_ = false;
    Subscription observation_;
};

}  // namespace sivo
