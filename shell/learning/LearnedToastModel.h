#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/learning/CorrectionLexicon.h"
#include "platform/base/ObserverList.h"
#include "platform/base/Subscription.h"

namespace sivo::learning {

// What the learned-word toast shows; every change is told to the observers (the
// panel redraws). Times are seconds on the main loop's clock. Main thread only.
class LearnedToastModel {
public:
    explicit LearnedToastModel(double createdAt = 0);

    // The words played one after another.
    const std::vector<CorrectionLexicon::Learned>& pairs() const { return pairs_; }
    // No words, only the habits changed.
    bool habitsOnly() const { return habitsOnly_; }
    // The origin of the toast's clock.
    double startedAt() const { return startedAt_; }
    // Hidden or fading out; the clock stands still.
    bool hidden() const { return hidden_; }
    bool undone() const { return undone_; }

    void setPairs(std::vector<CorrectionLexicon::Learned> pairs);
    void setHabitsOnly(bool habitsOnly);
    void setStartedAt(double at);
    void setHidden(bool hidden);
    void setUndone(bool undone);

    Subscription observe(std::function<void()> onChange) const;

private:
    template <class T>
    void set(T& field, T value);

    std::vector<CorrectionLexicon::Learned> pairs_;
    bool habitsOnly_ = false;
    double startedAt_;
    bool hidden_ = true;
    bool undone_ = false;
    ObserverList<> observers_;
};

}  // namespace sivo::learning
