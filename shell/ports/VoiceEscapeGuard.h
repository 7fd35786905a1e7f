#pragma once

#include <functional>
#include <memory>

namespace sivo {

// The system-wide Escape guard of a dictation. The voice subsystem installs the
// working guard with setShared(); this base does nothing.
class VoiceEscapeGuard {
public:
    virtual ~VoiceEscapeGuard() = default;
    virtual void begin(std::function<void()> onEscape) { (void)onEscape; }
    virtual void end() {}

    static VoiceEscapeGuard& shared() { return *slot(); }
    static void setShared(std::shared_ptr<VoiceEscapeGuard> guard) { slot() = std::move(guard); }

private:
    static std::shared_ptr<VoiceEscapeGuard>& slot() {
        static std::shared_ptr<VoiceEscapeGuard> instance = std::make_shared<VoiceEscapeGuard>();
        return instance;
    }
};

}  // namespace sivo
