#include "testing/audio/ScriptedMicrophoneAuthorization.h"

namespace sivo::testing {

MicrophoneAuthorization::Status ScriptedMicrophoneAuthorization::status() const {
    std::lock_guard guard(lock_);
    return status_;
}

void ScriptedMicrophoneAuthorization::setStatus(Status status) {
    std::lock_guard guard(lock_);
    status_ = status;
}

void ScriptedMicrophoneAuthorization::request(std::function<void(bool)> answer) {
    std::lock_guard guard(lock_);
    prompts_.push_back(std::move(answer));
}

std::size_t ScriptedMicrophoneAuthorization::pendingPrompts() const {
    std::lock_guard guard(lock_);
    return prompts_.size();
}

bool ScriptedMicrophoneAuthorization::answer(bool granted) {
    std::function<void(bool)> prompt;
    {
        std::lock_guard guard(lock_);
        if (prompts_.empty()) return false;
        prompt = std::move(prompts_.front());
        prompts_.erase(prompts_.begin());
        status_ = granted ? Status::authorized : Status::denied;
    }
    prompt(granted);
    return true;
}

}  // namespace sivo::testing
