#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/ObserverList.h"
#include "platform/base/Subscription.h"
#include "shell/ports/VoicePhase.h"

namespace sivo::voice {

// What the voice display shows; every change is told to the observers (the panel
// redraws). Times are seconds on the main loop's clock. Main thread only.
class VoiceHUDModel {
public:
    explicit VoiceHUDModel(double createdAt = 0);

    VoicePhase phase() const { return phase_; }
    // Input level 0…1, written by the input controller.
    float level() const { return level_; }
    // Origin of the elapsed recording time.
    double startedAt() const { return startedAt_; }
    // When polishing or translating began (the flare's start).
    std::optional<double> flareAt() const { return flareAt_; }
    // Hidden or fading out; the display's clock stands still.
    bool hidden() const { return hidden_; }
    const std::optional<std::string>& failure() const { return failure_; }
    std::optional<double> failedAt() const { return failedAt_; }

    void setPhase(VoicePhase phase);
    void setLevel(float level);
    void setStartedAt(double at);
    void setFlareAt(std::optional<double> at);
    void setHidden(bool hidden);
    void setFailure(std::optional<std::string> text);
    void setFailedAt(std::optional<double> at);

    Subscription observe(std::function<void()> onChange) const;

private:
    template <class T>
    void set(T& field, T value);

    VoicePhase phase_ = VoicePhase::recording;
    float level_ = 0;
    double startedAt_;
    std::optional<double> flareAt_;
    bool hidden_ = true;
    std::optional<std::string> failure_;
    std::optional<double> failedAt_;
    ObserverList<> observers_;
};

}  // namespace sivo::voice
