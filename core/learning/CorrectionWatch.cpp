#include "core/learning/CorrectionWatch.h"

#include <algorithm>
#include <utility>

#include "platform/base/Text.h"

namespace sivo {

CorrectionWatch::CorrectionWatch(std::string original, std::string rawTranscript, std::int64_t insertLocation,
                                 std::string preContext, std::string postContext, double startedAt, double window)
    : original_(std::move(original)),
      rawTranscript_(std::move(rawTranscript)),
      insertLocation_(insertLocation),
      preContext_(std::move(preContext)),
      postContext_(std::move(postContext)),
      startedAt_(startedAt),
      window_(window) {}

bool CorrectionWatch::noteKeyActivity(double now) {
    if (!isInsideWindow(now)) return false;
    lastActivityAt_ = now;
    return true;
}

bool CorrectionWatch::noteTypedCommit(const TypedCommit& commit, double now) {
    if (!isInsideWindow(now)) return false;
    lastActivityAt_ = now;
    if (typedCommits_.size() < maxTypedCommits) typedCommits_.push_back(commit);
    return true;
}

CorrectionWatch::ReadWindow CorrectionWatch::readWindow(std::int64_t slackUTF16) const {
    auto pre = static_cast<std::int64_t>(text::utf16Length(preContext_));
    auto committed = static_cast<std::int64_t>(text::utf16Length(original_));
    auto post = static_cast<std::int64_t>(text::utf16Length(postContext_));
    // The length is not shortened when the start is clamped at 0.
    return {std::max<std::int64_t>(insertLocation_ - pre, 0), pre + committed + post + slackUTF16};
}

}  // namespace sivo
