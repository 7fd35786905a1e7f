#pragma once

#include <memory>

namespace sivo {

// Whether the process may watch and post events and read other applications
// through accessibility, and the system's prompt that asks the user for it.
class AccessibilityTrust {
public:
    virtual ~AccessibilityTrust() = default;
    // The one the program's composition root installed; setShared(nullptr) puts
    // back a trusted LocalAccessibilityTrust.
    static AccessibilityTrust& shared();
    static void setShared(std::shared_ptr<AccessibilityTrust> trust);

    virtual bool isTrusted() const = 0;
    // Answers the trust; with `prompt` the system is asked to show its prompt (the
    // user sees it only while the process is not trusted).
    virtual bool isTrustedWithOptions(bool prompt) = 0;
};

}  // namespace sivo
