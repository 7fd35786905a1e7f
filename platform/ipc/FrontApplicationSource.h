#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Subscription.h"

namespace sivo {

// One application of the session.
struct RunningApplication {
    std::int32_t processIdentifier = 0;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> localizedName;
    bool operator==(const RunningApplication&) const = default;
};

// Which applications run in the session and which of them has the keyboard focus:
// what the Workspace answers about them. Main thread only.
class FrontApplicationSource {
public:
    virtual ~FrontApplicationSource() = default;

    virtual std::vector<RunningApplication> runningApplications() const = 0;
    // The application that has the keyboard focus, if any.
    virtual std::optional<RunningApplication> frontmostApplication() const = 0;
    // Called on every activation with the application now frontmost, until the
    // subscription ends.
    using ActivationObserver = std::function<void(const RunningApplication&)>;
    virtual Subscription observeActivation(ActivationObserver observer) = 0;
};

}  // namespace sivo
