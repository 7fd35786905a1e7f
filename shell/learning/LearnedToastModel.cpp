#include "shell/learning/LearnedToastModel.h"

#include <utility>

namespace sivo::learning {

LearnedToastModel::LearnedToastModel(double createdAt) : startedAt_(createdAt) {}

template <class T>
void LearnedToastModel::set(T& field, T value) {
    if (field == value) return;
    field = std::move(value);
    observers_.notify();
}

void LearnedToastModel::setPairs(std::vector<CorrectionLexicon::Learned> pairs) { set(pairs_, std::move(pairs)); }
void LearnedToastModel::setHabitsOnly(bool habitsOnly) { set(habitsOnly_, habitsOnly); }
void LearnedToastModel::setStartedAt(double at) { set(startedAt_, at); }
void LearnedToastModel::setHidden(bool hidden) { set(hidden_, hidden); }
void LearnedToastModel::setUndone(bool undone) { set(undone_, undone); }

Subscription LearnedToastModel::observe(std::function<void()> onChange) const {
    return observers_.add(std::move(onChange));
}

}  // namespace sivo::learning
