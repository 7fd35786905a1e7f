#pragma once

#include <functional>
#include <memory>

namespace sivo {

// Whether the user lets the program record the microphone. Linux asks no one:
// the microphone is authorised. Tests install a double that plays the other
// answers and the prompt.
class MicrophoneAuthorization {
public:
    enum class Status { notDetermined, restricted, denied, authorized };

    virtual ~MicrophoneAuthorization() = default;
    virtual Status status() const { return Status::authorized; }
    // Asks the user; `answer` may run on any thread, once.
    virtual void request(std::function<void(bool granted)> answer) { answer(true); }

    static MicrophoneAuthorization& shared();
    // Installs another authority (nullptr restores the platform's).
    static void setShared(std::shared_ptr<MicrophoneAuthorization> authorization);
};

}  // namespace sivo
