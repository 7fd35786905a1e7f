#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "platform/desktop/AccessibilityTrust.h"

namespace sivo {
class SessionBusConnection;
}

namespace sivo::atspi {

// Trust as the desktop session gives it: applications publish their accessible
// trees on the accessibility bus whenever the session bus can tell its address
// (org.a11y.Bus, which the first application to look for it starts by D-Bus
// activation), whatever org.a11y.Status says, so the process is trusted exactly
// while that bus answers. The question never starts the bus itself (an activation
// may take long, and the answer is wanted on the main thread); once answered yes it
// stays yes, a no is asked again after kRecheckSeconds. There is no system prompt to
// show: asked for one while untrusted, it says once in the system log what is
// missing.
class ATSPIAccessibilityTrust final : public AccessibilityTrust {
public:
    ATSPIAccessibilityTrust();
    ~ATSPIAccessibilityTrust() override;

    bool isTrusted() const override;
    bool isTrustedWithOptions(bool prompt) override;

    // How long the session bus may take to answer.
    static constexpr int kTimeoutMs = 500;
    static constexpr double kRecheckSeconds = 1;

private:
    std::unique_ptr<SessionBusConnection> bus_;
    mutable bool trusted_ = false;  // once the bus answered, it stays trusted
    mutable std::optional<std::chrono::steady_clock::time_point> askedAt_;
    bool told_ = false;
};

}  // namespace sivo::atspi
