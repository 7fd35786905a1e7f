#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sivo {

// An engine commit typed while a correction watch was open.
struct TypedCommit {
    std::string text;  // what the engine committed
    std::string code;  // the engine input typed for it

    bool operator==(const TypedCommit&) const = default;
};

// What the correction learner remembers of one voice commit while it waits for
// the user to fix it by hand. Offsets count UTF-16 code units, times are seconds.
class CorrectionWatch {
public:
    static constexpr std::size_t maxTypedCommits = 32;

    struct ReadWindow {
        std::int64_t location = 0;
        std::int64_t length = 0;

        bool operator==(const ReadWindow&) const = default;
    };

    CorrectionWatch(std::string original, std::string rawTranscript, std::int64_t insertLocation,
                    std::string preContext, std::string postContext, double startedAt, double window);

    const std::string& original() const { return original_; }
    const std::string& rawTranscript() const { return rawTranscript_; }
    std::int64_t insertLocation() const { return insertLocation_; }
    const std::string& preContext() const { return preContext_; }
    const std::string& postContext() const { return postContext_; }
    double startedAt() const { return startedAt_; }
    double window() const { return window_; }
    const std::optional<double>& lastActivityAt() const { return lastActivityAt_; }
    const std::vector<TypedCommit>& typedCommits() const { return typedCommits_; }

    bool hadActivity() const { return lastActivityAt_.has_value(); }

    // Notes activity at `now` when it falls inside the window; false otherwise.
    bool noteKeyActivity(double now);
    // As noteKeyActivity; the commit is kept only while fewer than 32 are held.
    bool noteTypedCommit(const TypedCommit& commit, double now);

    // The range of the document to read back: the remembered context and the
    // committed text plus `slackUTF16`. The caller clamps it to the document.
    ReadWindow readWindow(std::int64_t slackUTF16) const;

    bool operator==(const CorrectionWatch&) const = default;

private:
    bool isInsideWindow(double now) const { return now - startedAt_ <= window_; }

    std::string original_;
    std::string rawTranscript_;
    std::int64_t insertLocation_;
    std::string preContext_;
    std::string postContext_;
    double startedAt_;
    double window_;
    std::optional<double> lastActivityAt_;
    std::vector<TypedCommit> typedCommits_;
};

}  // namespace sivo
