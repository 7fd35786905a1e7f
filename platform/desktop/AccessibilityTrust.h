#pragma once

#include <memory>

namespace sivo {

// Whether the process may watch and post events and read other applications
// through accessibility, and the system's prompt that asks the user for it. The
// programs run trusted; tests script the answer and count the prompts asked for.
class AccessibilityTrust {
public:
    static AccessibilityTrust& shared();
    static void setShared(std::shared_ptr<AccessibilityTrust> trust);

    explicit AccessibilityTrust(bool trusted = true) : trusted_(trusted) {}

    bool isTrusted() const { return trusted_; }
    // Answers the trust; with `prompt` the system is asked to show its prompt (the
    // user sees it only while the process is not trusted). Each such ask is counted.
    bool isTrustedWithOptions(bool prompt);
    int promptRequests() const { return promptRequests_; }

    void setTrusted(bool trusted) { trusted_ = trusted; }

private:
    bool trusted_;
    int promptRequests_ = 0;
};

}  // namespace sivo
