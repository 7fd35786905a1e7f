#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/ChatCompletions.h"
#include "core/transform/AsyncCompletion.h"
#include "platform/base/Result.h"

namespace sivo {

// The failure of a reflection's reply. As an Error it has domain
// "correctionReflector", code 0 and the message "CorrectionReflector: " + message.
struct CorrectionReflectorError {
    static constexpr std::string_view errorDomain = "correctionReflector";

    std::string message;

    std::string description() const { return "CorrectionReflector: " + message; }
    bool operator==(const CorrectionReflectorError&) const = default;

    Error toError() const;
    static std::optional<CorrectionReflectorError> from(const Error& error);
};

// Asks the language model what a user's correction of a voice commit teaches:
// the updated habits list and the misrecognised words the user fixed. Made for
// one reflection from the account's config.
class CorrectionReflector {
public:
    struct WordCorrection {
        std::string old;   // the committed form the user removed
        std::string new_;  // the form the user wrote instead ("new" is taken by C++)
        bool operator==(const WordCorrection&) const = default;
    };

    struct Reflection {
        std::vector<std::string> habits;
        std::vector<WordCorrection> words;
        bool operator==(const Reflection&) const = default;
    };

    static constexpr std::size_t maxHabits = 10;
    static constexpr std::size_t maxHabitLength = 80;  // characters
    static constexpr double temperature = 0;
    static constexpr int maxOutputTokens = 2048;
    static constexpr double timeoutSeconds = 15;

    explicit CorrectionReflector(ChatCompletions::Config config) : config_(std::move(config)) {}

    const ChatCompletions::Config& config() const { return config_; }

    // The model's habits as received (clean them with sanitizeHabits) and its word
    // corrections, each with a non-empty old and new form.
    void reflect(std::string rawTranscript, std::string committed, std::string corrected,
                 std::vector<std::string> habits, CancellationToken cancel, Completion<Reflection> completion) const;

    static std::string systemPrompt();
    static std::string userMessage(std::string_view rawTranscript, std::string_view committed,
                                   std::string_view corrected, const std::vector<std::string>& habits);
    static ChatCompletions::Request request(const ChatCompletions::Config& config, std::string_view rawTranscript,
                                            std::string_view committed, std::string_view corrected,
                                            const std::vector<std::string>& habits);

    // The reply, optionally inside a Markdown code fence, as a Reflection.
    static Result<Reflection> parseReflection(std::string_view reply);

    // Trimmed, non-empty, not comments, single-line, at most maxHabitLength
    // characters, without repeats, at most maxHabits of them; `previous` when none
    // is left. Habits holding control or line-break characters are dropped: a
    // habit is one line of the habits file.
    static std::vector<std::string> sanitizeHabits(const std::vector<std::string>& habits,
                                                   const std::vector<std::string>& previous);

    // Whether a word correction may be learned: old differs from new, the committed
    // text contains old, the corrected text contains new, and neither holds a
    // control or line-break character (a word is one line of the lexicon file).
    static bool isValidWord(const WordCorrection& word, std::string_view committed, std::string_view corrected);

    // Whether the text holds a control character (TAB, CR, LF and the rest of
    // category Cc) or a line or paragraph separator (U+2028, U+2029).
    static bool holdsControlOrLineBreak(std::string_view text);

private:
    ChatCompletions::Config config_;
};

}  // namespace sivo
