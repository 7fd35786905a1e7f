#include "shell/chrome/BloomChoreographer.h"

#include <vector>

namespace sivo {

BloomChoreographer::BloomChoreographer() : self_(std::make_shared<BloomChoreographer*>(this)) {}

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
    return observers_.add(std::move(onChange));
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

void BloomChoreographer::notify() { observers_.notify(); }

}  // namespace sivo
