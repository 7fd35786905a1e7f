#include "shell/learning/LearnedToastModel.h"

#include <utility>

namespace sivo::learning {

LearnedToastModel::LearnedToastModel(double createdAt)
    : startedAt_(createdAt), observers_(std::make_shared<std::map<int, std::function<void()>>>()) {}

template <class T>
void LearnedToastModel::set(T& field, T value) {
    if (field == value) return;
    field = std::move(value);
    // A copy, so an observer may end its own observation while being told.
    std::vector<std::function<void()>> calls;
    for (const auto& [id, call] : *observers_) calls.push_back(call);
    for (auto& call : calls)
        if (call) call();
}

void LearnedToastModel::setPairs(std::vector<CorrectionLexicon::Learned> pairs) { set(pairs_, std::move(pairs)); }
void LearnedToastModel::setHabitsOnly(bool habitsOnly) { set(habitsOnly_, habitsOnly); }
void LearnedToastModel::setStartedAt(double at) { set(startedAt_, at); }
void LearnedToastModel::setHidden(bool hidden) { set(hidden_, hidden); }
void LearnedToastModel::setUndone(bool undone) { set(undone_, undone); }

Subscription LearnedToastModel::observe(std::function<void()> onChange) const {
    const int id = nextObserver_++;
    (*observers_)[id] = std::move(onChange);
    std::weak_ptr<std::map<int, std::function<void()>>> weak = observers_;
    return Subscription([weak, id] {
        if (auto observers = weak.lock()) observers->erase(id);
    });
}

}  // namespace sivo::learning
