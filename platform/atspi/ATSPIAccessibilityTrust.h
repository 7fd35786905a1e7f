#pragma once

#include <memory>

#include "platform/desktop/AccessibilityTrust.h"

namespace sivo {
class SessionBusConnection;
}

namespace sivo::atspi {

// Trust as the desktop session gives it: applications publish their accessible
// trees on the accessibility bus whenever the session bus can tell its address
// (org.a11y.Bus, started by D-Bus activation), whatever org.a11y.Status says, so
// the process is trusted exactly while that bus answers. There is no system prompt
// to show: asked for one while untrusted, it says once in the system log what is
// missing.
class ATSPIAccessibilityTrust final : public AccessibilityTrust {
public:
    ATSPIAccessibilityTrust();
    ~ATSPIAccessibilityTrust() override;

    bool isTrusted() const override;
    bool isTrustedWithOptions(bool prompt) override;

    // How long the session bus may take to answer.
    static constexpr int kTimeoutMs = 1000;

private:
    std::unique_ptr<SessionBusConnection> bus_;
    mutable bool trusted_ = false;  // once the bus answered, it stays trusted
    bool told_ = false;
};

}  // namespace sivo::atspi
