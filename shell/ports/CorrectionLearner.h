#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/learning/CorrectionWatch.h"
#include "platform/imk/InputMethodKit.h"
#include "shell/ports/PortSlot.h"

namespace sivo {

// Watches the text after a voice commit and learns from the user's corrections.
// The learning subsystem supplies the working learner with setFactory(); this
// base keeps no watch.
class CorrectionLearner : public PortFactory<CorrectionLearner> {
public:
    using LearnedPairs = std::vector<std::pair<std::string, std::string>>;
    virtual ~CorrectionLearner() = default;

    std::function<bool()> isComposing;
    std::function<void(const LearnedPairs& pairs, bool habitsUpdated, std::function<void()> undo)> onLearned;

    // The open watch after a voice commit, if any.
    virtual std::optional<CorrectionWatch> watch() const { return std::nullopt; }
    virtual void voiceWillCommit(const std::string& text, const std::string& rawTranscript, imk::TextInput& client) {
        (void)text, (void)rawTranscript, (void)client;
    }
    virtual void noteKeyDown() {}
    virtual void noteTypedCommit(const std::string& text, const std::string& code) { (void)text, (void)code; }
    virtual void settle(bool deferIfComposing) { (void)deferIfComposing; }
};

}  // namespace sivo
