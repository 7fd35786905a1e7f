#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/MicrophoneAuthorization.h"

namespace sivo::testing {

// A microphone authority whose status the test sets and whose prompt waits until
// the test answers it. Install it for one test with ScopedMicrophoneAuthorization.
class ScriptedMicrophoneAuthorization final : public MicrophoneAuthorization {
public:
    explicit ScriptedMicrophoneAuthorization(Status status = Status::authorized) : status_(status) {}

    Status status() const override;
    void setStatus(Status status);
    void request(std::function<void(bool granted)> answer) override;

    // Prompts asked and not yet answered.
    std::size_t pendingPrompts() const;
    // Answers the oldest prompt (on the calling thread, as the platform may);
    // false when none waits. A grant also makes the status authorised, a refusal denied.
    bool answer(bool granted);

private:
    mutable std::mutex lock_;
    Status status_;
    std::vector<std::function<void(bool)>> prompts_;
};

// Installs an authority for a scope and restores the platform's afterwards.
class ScopedMicrophoneAuthorization {
public:
    explicit ScopedMicrophoneAuthorization(std::shared_ptr<MicrophoneAuthorization> authorization) {
        MicrophoneAuthorization::setShared(std::move(authorization));
    }
    ~ScopedMicrophoneAuthorization() { MicrophoneAuthorization::setShared(nullptr); }
    ScopedMicrophoneAuthorization(const ScopedMicrophoneAuthorization&) = delete;
    ScopedMicrophoneAuthorization& operator=(const ScopedMicrophoneAuthorization&) = delete;
};

}  // namespace sivo::testing
