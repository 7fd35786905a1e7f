#include "shell/voice/VoiceHUDModel.h"

#include <vector>

namespace sivo::voice {

VoiceHUDModel::VoiceHUDModel(double createdAt) : startedAt_(createdAt) {}

template <class T>
void VoiceHUDModel::set(T& field, T value) {
    if (field == value) return;
    field = std::move(value);
    observers_.notify();
}

void VoiceHUDModel::setPhase(VoicePhase phase) { set(phase_, phase); }
void VoiceHUDModel::setLevel(float level) { set(level_, level); }
void VoiceHUDModel::setStartedAt(double at) { set(startedAt_, at); }
void VoiceHUDModel::setFlareAt(std::optional<double> at) { set(flareAt_, at); }
void VoiceHUDModel::setHidden(bool hidden) { set(hidden_, hidden); }
void VoiceHUDModel::setFailure(std::optional<std::string> text) { set(failure_, std::move(text)); }
void VoiceHUDModel::setFailedAt(std::optional<double> at) { set(failedAt_, at); }

Subscription VoiceHUDModel::observe(std::function<void()> onChange) const {
    return observers_.add(std::move(onChange));
}

}  // namespace sivo::voice
