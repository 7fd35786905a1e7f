#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/base/Result.h"

namespace sivo {

// Keeps language-model requests under the gateway's body cap. The parts that may
// be cut (lexicon and habits, the text before the caret, the input itself) are
// shortened on character boundaries and marked, so the model knows text is missing.
// Sizes are always those of the whole serialized request, measured by the caller's
// `fits` test.
class LLMPromptBudget {
public:
    // Bytes allowed for the lexicon and habits on top of the request without them.
    static constexpr std::size_t extrasSlack = 32768;
    // Bytes allowed for the text before the caret on top of the request without it.
    static constexpr std::size_t precedingTextSlack = 16384;
    // The whole request must stay at or below this size (255 KiB).
    static constexpr std::size_t bodyLimit = 261120;

    static constexpr std::string_view extrasMarker = "\n\n【用户词表或输入习惯过长，后续已截去】";
    static constexpr std::string_view precedingTextMarker = "【光标前文过长，较早内容已截去】\n";
    static constexpr std::string_view inputMarker = "\n\n【输入过长，中段已截去】\n\n";
    static constexpr std::string_view minutesLexiconMarker = "\n\n【用户词表过长，后续已截去】";
    static constexpr std::string_view transcriptMarker = "\n\n【逐字稿过长，中段已截去】\n\n";

    // The message of the failure when even an empty input does not fit.
    static constexpr std::string_view fixedPromptTooLargeMessage = "LLM 固定提示词已超过客户端请求体预算";

    // The longest prefix / suffix of whole characters (grapheme clusters) of at
    // most `maxBytes` UTF-8 bytes; empty when `maxBytes` is below 1.
    static std::string utf8Prefix(std::string_view text, std::int64_t maxBytes);
    static std::string utf8Suffix(std::string_view text, std::int64_t maxBytes);

    // Whether a whole request built around the candidate text is small enough. A
    // failure (the request cannot be serialized) ends the fitting with it.
    using Fits = std::function<Result<bool>(const std::string& candidate)>;

    // The largest cut form of `text` that fits, or the empty text when none does:
    // head kept + marker, marker + tail kept, or head + marker + tail. Called once
    // the whole text has failed the test.
    static Result<std::string> fitHead(std::string_view text, std::string_view marker, const Fits& fits);
    static Result<std::string> fitTail(std::string_view text, std::string_view marker, const Fits& fits);
    static Result<std::string> fitMiddle(std::string_view text, std::string_view marker, const Fits& fits);

    // The stages the request builders share. `measure` gives the byte count of the
    // whole serialized request built around a candidate text.
    using Measure = std::function<Result<std::size_t>(const std::string& candidate)>;
    enum class Shape { head, tail, middle };

    // An optional part (lexicon and habits, text before the caret): kept whole when
    // the request grows by at most `slack` bytes with it, else cut to that growth;
    // dropped without marker when not even the marker fits.
    static Result<std::string> fitWithinSlack(std::string_view text, std::string_view marker, Shape shape,
                                              std::size_t slack, const Measure& measure);
    // The input: kept whole when the request stays within bodyLimit, else its middle
    // is cut. Fails with fixedPromptTooLargeMessage when the request is too large
    // without any input, and also when not even the marker fits: an empty input
    // would be answered as if the user had sent nothing.
    static Result<std::string> fitInput(std::string_view text, std::string_view marker, const Measure& measure);
};

}  // namespace sivo
