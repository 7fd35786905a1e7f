#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/ChatCompletions.h"
#include "core/engineconfig/LexiconEntry.h"
#include "core/transform/HostAppProfile.h"
#include "core/transform/TextTransformer.h"
#include "core/transform/TransformContext.h"
#include "core/transform/TransformIntent.h"
#include "core/transform/TransformLanguage.h"
#include "platform/base/Result.h"

namespace sivo {

// The language-model text transformer: voice finalising (polish), in-place
// translation, polish-and-translate and the dictionary card, each one chat
// completion through the gateway. Made for one use from the account's config.
class LLMTransformer final : public TextTransformer {
public:
    explicit LLMTransformer(ChatCompletions::Config config) : config_(std::move(config)) {}

    const ChatCompletions::Config& config() const { return config_; }

    // The largest text, in characters, that callers send for translation.
    static constexpr std::size_t maxTranslateLength = 2000;
    static constexpr double temperature = 0.2;
    // 1024 for the dictionary card, 4096 for the others.
    static int maxOutputTokens(TransformIntent intent);

    // Blank text comes back unchanged without a request; otherwise the trimmed
    // text is sent and the model's (trimmed, possibly empty) reply returned.
    void transform(std::string text, TransformIntent intent, TransformContext context, CancellationToken cancel,
                   Completion<std::string> completion) override;

    // Seconds to wait for an input of `length` characters: 5 s, 2 s more per full
    // hundred characters, at most 30 s.
    static double timeout(std::size_t forLength);

    static std::string systemPrompt(TransformIntent intent, const TransformContext& context);
    static std::string polishRules(const HostAppProfile& host);
    // The tail of the polish rules that asks for a translation of the result.
    static std::string translationSuffix(const TransformLanguage& primary, const TransformLanguage& secondary);
    static std::string translationPrompt(const TransformLanguage& primary, const TransformLanguage& secondary);
    static std::string dictionaryPrompt(const TransformLanguage& primary, const TransformLanguage& secondary);
    // Empty when the list is empty or the intent takes no such section.
    static std::string lexiconSection(const std::vector<LexiconEntry>& lexicon, TransformIntent intent);
    static std::string habitsSection(const std::vector<std::string>& habits, TransformIntent intent);
    static std::string userPrompt(std::string_view raw, std::string_view precedingText);
    // "- term（reading）：note", the parts present only when not empty.
    static std::string lexiconLine(const LexiconEntry& entry);

    // The request within the size budgets: lexicon and habits, then the text
    // before the caret, then the input are cut as needed.
    static Result<ChatCompletions::Request> request(const ChatCompletions::Config& config, std::string_view raw,
                                                    TransformIntent intent, const TransformContext& context);

private:
    ChatCompletions::Config config_;
};

}  // namespace sivo
