#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/transform/HostAppProfile.h"
#include "core/transform/TransformIntent.h"
#include "shell/ports/PortSlot.h"
#include "shell/ports/VoicePhase.h"

namespace sivo {

// One voice dictation per input controller: capture, recognition and finalising.
// The input controller drives it and hears back through the callbacks, all on the
// main thread. This base does nothing by itself; the voice subsystem supplies the
// working coordinator with setFactory(), tests their doubles.
class VoiceInputCoordinator : public PortFactory<VoiceInputCoordinator> {
public:
    virtual ~VoiceInputCoordinator() = default;

    std::function<void(const std::string&)> onDraft;
    std::function<void(const std::string& raw, const std::string& final)> onFinal;
    std::function<void(const std::string&)> onError;
    std::function<void(float)> onLevel;
    std::function<void(VoicePhase)> onPhase;
    std::function<void(const std::string&)> onCapacityNotice;
    std::function<HostAppProfile()> resolveHostProfile;

    // While recording.
    virtual bool recording() const { return false; }
    // From the end of a recording until the final text or an error.
    virtual bool transcribing() const { return false; }
    TransformIntent finalIntent = TransformIntent::polish;

    virtual void begin() {}
    virtual void end() {}
    virtual void cancel() {}
};

}  // namespace sivo
