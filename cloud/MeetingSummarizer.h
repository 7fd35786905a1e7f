#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cloud/ChatCompletions.h"
#include "core/engineconfig/LexiconEntry.h"
#include "core/transform/AsyncCompletion.h"
#include "platform/base/Result.h"

namespace sivo {

// Writes a meeting's minutes: the transcript and the user's lexicon go to the
// language model with the fixed minutes prompt; the reply is Markdown with a title
// line and three sections. Made for one summary from the account's config.
class MeetingSummarizer {
public:
    static constexpr double temperature = 0.3;
    static constexpr int maxOutputTokens = 4096;
    static constexpr double timeoutSeconds = 120;

    explicit MeetingSummarizer(ChatCompletions::Config config) : config_(std::move(config)) {}

    const ChatCompletions::Config& config() const { return config_; }

    // The minutes Markdown, trimmed. The transcript is sent even when empty.
    void summarize(std::string transcript, std::vector<LexiconEntry> lexicon, CancellationToken cancel,
                   Completion<std::string> completion) const;

    static std::string minutesPrompt();
    // Empty for an empty lexicon.
    static std::string lexiconSection(const std::vector<LexiconEntry>& lexicon);
    // The request within the size budgets: the lexicon is cut first, then the
    // middle of the transcript.
    static Result<ChatCompletions::Request> request(const ChatCompletions::Config& config, std::string_view transcript,
                                                    const std::vector<LexiconEntry>& lexicon);

private:
    ChatCompletions::Config config_;
};

}  // namespace sivo
