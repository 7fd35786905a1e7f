#include "platform/desktop/AccessibilityTrust.h"

#include "platform/desktop/LocalAccessibilityTrust.h"

namespace sivo {

namespace {

std::shared_ptr<AccessibilityTrust>& slot() {
    static std::shared_ptr<AccessibilityTrust> trust = std::make_shared<LocalAccessibilityTrust>();
    return trust;
}

}  // namespace

AccessibilityTrust& AccessibilityTrust::shared() { return *slot(); }

void AccessibilityTrust::setShared(std::shared_ptr<AccessibilityTrust> trust) {
    slot() = trust ? std::move(trust) : std::make_shared<LocalAccessibilityTrust>();
}

}  // namespace sivo
