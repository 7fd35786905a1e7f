#include "platform/desktop/LocalAccessibilityTrust.h"

namespace sivo {

bool LocalAccessibilityTrust::isTrustedWithOptions(bool prompt) {
    if (prompt) ++promptRequests_;
    return trusted_;
}

}  // namespace sivo
