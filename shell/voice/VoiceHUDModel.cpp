#include "shell/voice/VoiceHUDModel.h"

#include <vector>

namespace sivo::voice {

VoiceHUDModel::VoiceHUDModel(double createdAt)
    : startedAt_(createdAt), observers_(std::make_shared<std::map<int, std::function<void()>>>()) {}

template <class T>
void VoiceHUDModel::set(T& field, T value) {
    if (field == value) return;
    field = std::move(value);
    // A copy, so an observer may end its own observation while being told.
    std::vector<std::function<void()>> calls;
    for (const auto& [id, call] : *observers_) calls.push_back(call);
    for (auto& call : calls)
        if (call) call();
}

void VoiceHUDModel::setPhase(VoicePhase phase) { set(phase_, phase); }
void VoiceHUDModel::setLevel(float level) { set(level_, level); }
void VoiceHUDModel::setStartedAt(double at) { set(startedAt_, at); }
void VoiceHUDModel::setFlareAt(std::optional<double> at) { set(flareAt_, at); }
void VoiceHUDModel::setHidden(bool hidden) { set(hidden_, hidden); }
void VoiceHUDModel::setFailure(std::optional<std::string> text) { set(failure_, std::move(text)); }
void VoiceHUDModel::setFailedAt(std::optional<double> at) { set(failedAt_, at); }

Subscription VoiceHUDModel::observe(std::function<void()> onChange) const {
    const int id = nextObserver_++;
    (*observers_)[id] = std::move(onChange);
    std::weak_ptr<std::map<int, std::function<void()>>> weak = observers_;
    return Subscription([weak, id] {
        if (auto observers = weak.lock()) observers->erase(id);
    });
}

}  // namespace sivo::voice
