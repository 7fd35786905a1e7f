#include "platform/desktop/AccessibilityTrust.h"

namespace sivo {

namespace {

std::shared_ptr<AccessibilityTrust>& slot() {
    static std::shared_ptr<AccessibilityTrust> trust = std::make_shared<AccessibilityTrust>();
    return trust;
}

}  // namespace

AccessibilityTrust& AccessibilityTrust::shared() { return *slot(); }

void AccessibilityTrust::setShared(std::shared_ptr<AccessibilityTrust> trust) {
    slot() = trust ? std::move(trust) : std::make_shared<AccessibilityTrust>();
}

bool AccessibilityTrust::isTrustedWithOptions(bool prompt) {
    if (prompt) ++promptRequests_;
    return trusted_;
}

}  // namespace sivo
