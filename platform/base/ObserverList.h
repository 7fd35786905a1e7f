#pragma once

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/base/Subscription.h"

namespace sivo {

// Callbacks told of a change. The subscription outlives the list safely, and an
// observer may end its own or another's observation while being told: one ended
// during a notification is not called after that.
template <class... Args>
class ObserverList {
public:
    using Observer = std::function<void(Args...)>;

    Subscription add(Observer observer) const {
        const int id = state_->next++;
        state_->observers.emplace(id, std::make_shared<Observer>(std::move(observer)));
        std::weak_ptr<State> weak = state_;
        return Subscription([weak, id] {
            if (auto state = weak.lock()) state->observers.erase(id);
        });
    }

    void notify(Args... args) const {
        std::vector<std::pair<int, std::shared_ptr<Observer>>> calls(state_->observers.begin(),
                                                                     state_->observers.end());
        for (const auto& call : calls)
            if (state_->observers.count(call.first) && *call.second) (*call.second)(args...);
    }

    bool empty() const { return state_->observers.empty(); }

private:
    struct State {
        int next = 0;
        std::map<int, std::shared_ptr<Observer>> observers;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace sivo
