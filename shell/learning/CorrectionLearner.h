#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/engineconfig/LexiconEntry.h"
#include "core/learning/CorrectionWatch.h"
#include "platform/base/MainLoop.h"
#include "platform/desktop/Accessibility.h"
#include "shell/ports/CorrectionLearner.h"

namespace sivo::learning {

// The working learner, one per input controller. After a voice commit it watches
// the committed text; once the user has typed in it and paused (or focus left, or
// the next dictation began) it reads the text around the commit back — through
// the client, else through accessibility from an anchor taken a moment after the
// commit — cuts out the edited region and, when the user really corrected it, asks
// the language model what the edit teaches. The words and habits it learns are
// saved to the user's files and handed to onLearned with an undo that takes back
// only what this learning changed. Positions count UTF-16 units; times are
// seconds on the main loop's clock. Main thread only; make it with create().
class CorrectionLearner final : public sivo::CorrectionLearner, public std::enable_shared_from_this<CorrectionLearner> {
public:
    // Activity counts this long after the commit.
    static constexpr double kWindow = 90;
    // Quiet time after the last activity before the watch settles.
    static constexpr double kSettleDelay = 5;
    // The accessibility anchor is taken this long after the commit.
    static constexpr double kAnchorDelay = 0.25;
    // Context kept on each side of the committed text.
    static constexpr std::int64_t kContextUnits = 32;
    // Read back this much beyond the remembered text, for what the user added.
    static constexpr std::int64_t kReadSlack = 64;

    static std::shared_ptr<CorrectionLearner> create();

    std::optional<CorrectionWatch> watch() const override { return watch_; }
    void voiceWillCommit(const std::string& text, const std::string& rawTranscript,
                         std::shared_ptr<imk::TextInput> client) override;
    void noteKeyDown() override;
    void noteTypedCommit(const std::string& text, const std::string& code) override;
    void settle(bool deferIfComposing) override;

    // State, for tests.
    bool imkAnchored() const { return imkAnchored_; }
    bool hasAXAnchor() const { return axAnchor_.has_value(); }
    bool hasPendingSettle() const { return settleTask_.isActive(); }
    bool hasPendingAnchorCapture() const { return axCaptureTask_.isActive(); }
    int generation() const { return generation_; }

    // What one learning changed in the lexicon: the entry before (none when it was
    // added) and after.
    struct LexiconChange {
        std::optional<LexiconEntry> before;
        LexiconEntry after;
        bool operator==(const LexiconChange&) const = default;
    };
    // Takes a learning back in the files as they are now: entries it added are
    // removed and the reading and note of entries it amended restored, each only
    // while it still holds what the learning wrote; the habits go back to
    // `habitsBefore` only while the file still holds `habitsAfter`. Whatever the
    // user changed since stays.
    static void undo(const std::vector<LexiconChange>& lexicon,
                     const std::optional<std::vector<std::string>>& habitsBefore,
                     const std::vector<std::string>& habitsAfter);

private:
    struct AXAnchor {
        AXUIElement element;
        std::int64_t insertLocation = 0;
        std::string preContext;
        std::string postContext;
    };
    using OnLearned = decltype(sivo::CorrectionLearner::onLearned);

    CorrectionLearner() = default;
    void scheduleAXCapture(const std::string& text);
    static std::optional<AXAnchor> captureAXAnchor(const std::string& committed);
    void scheduleSettle();
    void discard();
    static std::optional<std::string> readBackViaIMK(const CorrectionWatch& watch, imk::TextInput& client);
    static std::optional<std::string> readBackViaAX(const CorrectionWatch& watch, const AXAnchor& anchor);
    // Tests the region and, when it is a real correction, starts the reflection.
    static void learnFrom(const CorrectionWatch& watch, const std::string& corrected, OnLearned onLearned);
    static void reflectAndMerge(const CorrectionWatch& watch, const std::string& corrected, OnLearned onLearned);

    std::optional<CorrectionWatch> watch_;
    std::shared_ptr<imk::TextInput> client_;
    LoopHandle settleTask_;
    bool imkAnchored_ = false;
    std::optional<AXAnchor> axAnchor_;
    LoopHandle axCaptureTask_;
    int generation_ = 0;
};

}  // namespace sivo::learning
