#pragma once

#include <limits>

#include "shell/ports/PortSlot.h"

namespace sivo {

// The lookup card's controller with its own event tap. The lookup subsystem
// installs the working controller with setShared(); this base installs no tap.
class LookupController : public SharedPort<LookupController> {
public:
    virtual ~LookupController() = default;
    virtual void installTapIfPossible() {}
    // The input method claims a translate gesture at event time `at`, so that the
    // tap does not act on it too.
    void claimTranslateGesture(double at) {
        imkClaimedAt = at;
        installTapIfPossible();
    }
    // When the input method last claimed a translate gesture (event time).
    double imkClaimedAt = -std::numeric_limits<double>::infinity();
};

}  // namespace sivo
