#pragma once

#include <functional>
#include <vector>

#include "core/learning/CorrectionLexicon.h"
#include "shell/ports/PortSlot.h"

namespace sivo {

// The notice that words were learned from a correction (or the habits changed),
// with its undo. The learning subsystem installs the working toast with
// setShared(); this base shows nothing.
class LearnedToastPanel : public SharedPort<LearnedToastPanel> {
public:
    virtual ~LearnedToastPanel() = default;
    virtual void show(const std::vector<CorrectionLexicon::Learned>& pairs, bool habitsUpdated,
                      std::function<void()> onUndo) {
        (void)pairs, (void)habitsUpdated, (void)onUndo;
    }
};

}  // namespace sivo
