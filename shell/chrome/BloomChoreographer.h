#pragma once

#include <functional>
#include <map>
#include <memory>

#include "platform/base/MainLoop.h"
#include "platform/base/ObserverList.h"
#include "platform/base/Subscription.h"

namespace sivo {

// Times the bloom of a floating capsule: it is first drawn closed and opens a frame
// or two after its window came on screen, so the opening animates. Main thread only.
class BloomChoreographer {
public:
    // Seconds between bloomAfterShow() and the capsule opening.
    static constexpr double kBloomDelay = 0.03;

    BloomChoreographer();
    virtual ~BloomChoreographer();
    BloomChoreographer(const BloomChoreographer&) = delete;
    BloomChoreographer& operator=(const BloomChoreographer&) = delete;

    // The capsule is (or is becoming) fully open.
    bool bloomed() const { return bloomed_; }
    // The capsule is closing with the retract animations (not snapping shut).
    bool retracting() const { return retracting_; }
    bool hasPendingBloom() const { return bloomTask_.isActive(); }

    // Snaps shut: cancels a pending bloom, clears both flags.
    void reset();
    // Closes with the retract animations.
    void retract();
    // Opens kBloomDelay seconds from now, unless reset or retracted meanwhile.
    void bloomAfterShow();

    // Calls `onChange` after each change of bloomed or retracting.
    Subscription observe(std::function<void()> onChange) const;

private:
    void setBloomed(bool value);
    void setRetracting(bool value);
    void cancelTask();
    void notify();

    bool bloomed_ = false;
    bool retracting_ = false;
    LoopHandle bloomTask_;
    std::shared_ptr<BloomChoreographer*> self_;  // weak handle for the pending task
    ObserverList<> observers_;
};

}  // namespace sivo
