#pragma once

#include <limits>
#include <memory>

namespace sivo {

// The lookup card's controller with its own event tap. The lookup subsystem
// installs the working controller with setShared(); this base installs no tap.
class LookupController {
public:
    virtual ~LookupController() = default;
    virtual void installTapIfPossible() {}
    // When the input method last claimed a translate gesture (event time).
    double imkClaimedAt = -std::numeric_limits<double>::infinity();

    static LookupController& shared() { return *slot(); }
    static void setShared(std::shared_ptr<LookupController> controller) { slot() = std::move(controller); }

private:
    static std::shared_ptr<LookupController>& slot() {
        static std::shared_ptr<LookupController> instance = std::make_shared<LookupController>();
        return instance;
    }
};

}  // namespace sivo
