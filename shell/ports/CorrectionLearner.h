#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/learning/CorrectionLexicon.h"
#include "core/learning/CorrectionWatch.h"
#include "platform/imk/InputMethodKit.h"
#include "shell/ports/PortSlot.h"

namespace sivo {

// Watches the text after a voice commit and learns from the user's corrections.
// The learning subsystem supplies the working learner with setFactory(); this
// base keeps no watch.
class CorrectionLearner : public PortFactory<CorrectionLearner> {
public:
    // The words that changed the lexicon, each with its reading.
    using LearnedPairs = std::vector<CorrectionLexicon::Learned>;
    virtual ~CorrectionLearner() = default;

    // True while the engine composes: a timed settle waits for it.
    std::function<bool()> isComposing;
    // What was learned: the pairs (possibly none), whether the habits changed, and
    // the action that takes this learning back.
    std::function<void(const LearnedPairs& pairs, bool habitsUpdated, std::function<void()> undo)> onLearned;

    // The open watch after a voice commit, if any.
    virtual std::optional<CorrectionWatch> watch() const { return std::nullopt; }
    // Called just before `text` goes into the client; the client is held until the
    // watch ends.
    virtual void voiceWillCommit(const std::string& text, const std::string& rawTranscript,
                                 std::shared_ptr<imk::TextInput> client) {
        (void)text, (void)rawTranscript, (void)client;
    }
    virtual void noteKeyDown() {}
    virtual void noteTypedCommit(const std::string& text, const std::string& code) { (void)text, (void)code; }
    virtual void settle(bool deferIfComposing) { (void)deferIfComposing; }
};

}  // namespace sivo
