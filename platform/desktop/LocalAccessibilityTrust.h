#pragma once

#include "platform/desktop/AccessibilityTrust.h"

namespace sivo {

// The trust kept in this process: the programs run trusted; tests script the answer
// and count the prompts asked for.
class LocalAccessibilityTrust final : public AccessibilityTrust {
public:
    explicit LocalAccessibilityTrust(bool trusted = true) : trusted_(trusted) {}

    bool isTrusted() const override { return trusted_; }
    bool isTrustedWithOptions(bool prompt) override;
    int promptRequests() const { return promptRequests_; }

    void setTrusted(bool trusted) { trusted_ = trusted; }

private:
    bool trusted_;
    int promptRequests_ = 0;
};

}  // namespace sivo
