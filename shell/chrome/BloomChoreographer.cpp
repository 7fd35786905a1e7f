#include "shell/chrome/BloomChoreographer.h"

#include <vector>

namespace sivo {

BloomChoreographer::BloomChoreographer()
    : self_(std::make_shared<BloomChoreographer*>(this)),
      observers_(std::make_shared<std::map<int, std::function<void()>>>()) {}

BloomChoreographer::~BloomChoreographer() { cancelTask(); }

void BloomChoreographer::reset() {
    cancelTask();
    setRetracting(false);
    setBloomed(false);
}

void BloomChoreographer::retract() {
    cancelTask();
    setRetracting(true);
    setBloomed(false);
}

void BloomChoreographer::bloomAfterShow() {
    setRetracting(false);
    cancelTask();
    std::weak_ptr<BloomChoreographer*> weak = self_;
    bloomTask_ = MainLoop::main().postAfter(kBloomDelay, [weak] {
        auto self = weak.lock();
        if (!self) return;
        BloomChoreographer& bloom = **self;
        bloom.bloomTask_ = LoopHandle();
        bloom.setBloomed(true);
    });
}

Subscription BloomChoreographer::observe(std::function<void()> onChange) const {
    const int id = nextObserver_++;
    (*observers_)[id] = std::move(onChange);
    std::weak_ptr<std::map<int, std::function<void()>>> weak = observers_;
    return Subscription([weak, id] {
        if (auto observers = weak.lock()) observers->erase(id);
    });
}

void BloomChoreographer::setBloomed(bool value) {
    if (bloomed_ == value) return;
    bloomed_ = value;
    notify();
}

void BloomChoreographer::setRetracting(bool value) {
    if (retracting_ == value) return;
    retracting_ = value;
    notify();
}

void BloomChoreographer::cancelTask() {
    bloomTask_.cancel();
    bloomTask_ = LoopHandle();
}

void BloomChoreographer::notify() {
    // A copy, so an observer may end its own observation while being told.
    std::vector<std::function<void()>> calls;
    for (const auto& [id, call] : *observers_) calls.push_back(call);
    for (auto& call : calls)
        if (call) call();
}

}  // namespace sivo
