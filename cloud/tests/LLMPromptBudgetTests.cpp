#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cloud/ChatCompletions.h"
#include "cloud/LLMPromptBudget.h"
#include "cloud/LLMTransformer.h"
#include "cloud/MeetingSummarizer.h"
#include "platform/base/Text.h"

namespace sivo {
namespace {

using Budget = LLMPromptBudget;

const ChatCompletions::Config kConfig{"token", "deepseek-v4-flash"};

// A family emoji: five code points, one character, 18 bytes.
const std::string kFamily = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
// "e" and a combining acute accent: one character, 3 bytes.
const std::string kDecomposedE = "e\xCC\x81";

std::size_t serializedSize(const ChatCompletions::Request& request) {
    auto body = request.serializedBody();
    EXPECT_TRUE(body.ok());
    return body ? body->size() : 0;
}

bool isCharacterBoundary(const std::string& text, std::size_t offset) {
    auto boundaries = text::graphemeBoundaries(text);
    return std::binary_search(boundaries.begin(), boundaries.end(), offset);
}

// Splits a text cut in its middle into the kept head and tail around the marker.
struct MiddleCut {
    std::string head, tail;
};
MiddleCut splitAt(const std::string& text, std::string_view marker) {
    auto at = text.find(marker);
    EXPECT_NE(at, std::string::npos) << "no marker";
    if (at == std::string::npos) return {};
    EXPECT_EQ(text.find(marker, at + 1), std::string::npos) << "more than one marker";
    return {text.substr(0, at), text.substr(at + marker.size())};
}

// ---------------------------------------------------------------------------
// Character-bounded cutters

TEST(LLMPromptBudgetCutters, PrefixAndSuffixKeepWholeCharactersWithinTheByteBudget) {
    struct Case {
        const char* name;
        std::string text;
        std::int64_t maxBytes;
        std::string prefix;
        std::string suffix;
    };
    const Case cases[] = {
        {"ascii", "abcdef", 4, "abcd", "cdef"},
        {"zero budget", "abc", 0, "", ""},
        {"negative budget", "abc", -5, "", ""},
        {"budget beyond the text", "abc", 100, "abc", "abc"},
        {"budget equal to the text", "日本語", 9, "日本語", "日本語"},
        {"three-byte characters, budget inside the second", "日本語", 5, "日", "語"},
        {"three-byte characters, budget on a boundary", "日本語", 6, "日本", "本語"},
        {"budget smaller than one character", "日本語", 2, "", ""},
        {"combining accent stays with its letter", "x" + kDecomposedE + "y", 3, "x", "y"},
        {"combining accent, room for the whole character", "x" + kDecomposedE + "y", 4, "x" + kDecomposedE,
         kDecomposedE + "y"},
        {"emoji sequence is never split", "a" + kFamily + "b", 18, "a", "b"},
        {"emoji sequence fits whole", "a" + kFamily + "b", 19, "a" + kFamily, kFamily + "b"},
        {"flag is one character", "\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3", 7, "", ""},
        {"CRLF is one character", "a\r\nb", 2, "a", "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Budget::utf8Prefix(c.text, c.maxBytes), c.prefix);
        EXPECT_EQ(Budget::utf8Suffix(c.text, c.maxBytes), c.suffix);
    }
}

TEST(LLMPromptBudgetCutters, MarkerBytesAreThoseTheRequestsCountOn) {
    EXPECT_EQ(Budget::extrasMarker.size(), 59u);
    EXPECT_EQ(Budget::precedingTextMarker.size(), 49u);
    EXPECT_EQ(Budget::inputMarker.size(), 40u);
    EXPECT_EQ(Budget::minutesLexiconMarker.size(), 44u);
    EXPECT_EQ(Budget::transcriptMarker.size(), 43u);
    EXPECT_EQ(Budget::bodyLimit, 261120u);
}

// ---------------------------------------------------------------------------
// Fitting shapes with a plain size test

Budget::Fits atMost(std::size_t bytes) {
    return [bytes](const std::string& candidate) -> Result<bool> { return candidate.size() <= bytes; };
}

TEST(LLMPromptBudgetFitting, EachShapeKeepsTheLargestCutFormThatFits) {
    const std::string text = "abcdefghij";
    struct Case {
        const char* name;
        Budget::Shape shape;
        std::size_t limit;
        std::string expected;
    };
    const Case cases[] = {
        {"head", Budget::Shape::head, 7, "abcd[M]"},
        {"tail", Budget::Shape::tail, 7, "[M]ghij"},
        {"middle, even rest", Budget::Shape::middle, 7, "ab[M]ij"},
        {"middle, odd rest: the tail gets the odd byte", Budget::Shape::middle, 8, "ab[M]hij"},
        {"head, budget of the marker alone", Budget::Shape::head, 3, "[M]"},
        {"tail, budget of the marker alone", Budget::Shape::tail, 3, "[M]"},
        {"middle, budget of the marker alone", Budget::Shape::middle, 3, "[M]"},
        {"head, one byte less than the marker drops the part", Budget::Shape::head, 2, ""},
        {"middle, one byte less than the marker drops the part", Budget::Shape::middle, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Result<std::string> fitted = c.shape == Budget::Shape::head   ? Budget::fitHead(text, "[M]", atMost(c.limit))
                                     : c.shape == Budget::Shape::tail ? Budget::fitTail(text, "[M]", atMost(c.limit))
                                                                      : Budget::fitMiddle(text, "[M]", atMost(c.limit));
        ASSERT_TRUE(fitted.ok());
        EXPECT_EQ(*fitted, c.expected);
    }
}

TEST(LLMPromptBudgetFitting, CutsNeverSplitACharacter) {
    const std::string text = "春" + kFamily + "夏" + kDecomposedE + "秋冬";
    for (std::size_t limit = 0; limit <= text.size() + 3; ++limit) {
        SCOPED_TRACE(limit);
        for (auto fit : {&Budget::fitHead, &Budget::fitTail, &Budget::fitMiddle}) {
            auto fitted = fit(text, "|", atMost(limit));
            ASSERT_TRUE(fitted.ok());
            EXPECT_LE(fitted->size(), limit);
            EXPECT_TRUE(text::isValidUtf8(*fitted));
            if (fitted->empty()) continue;
            auto cut = splitAt(*fitted, "|");
            EXPECT_TRUE(text.starts_with(cut.head) && isCharacterBoundary(text, cut.head.size()));
            EXPECT_TRUE(text.ends_with(cut.tail) && isCharacterBoundary(text, text.size() - cut.tail.size()));
        }
    }
}

TEST(LLMPromptBudgetFitting, AFailingMeasurementEndsTheSearch) {
    int calls = 0;
    auto failing = [&](const std::string&) -> Result<bool> {
        ++calls;
        return Error{"chatCompletions", 0, "ChatCompletions: 不支持的网关 model：x"};
    };
    auto fitted = Budget::fitMiddle(std::string(1000, 'a'), "[M]", failing);
    ASSERT_FALSE(fitted.ok());
    EXPECT_EQ(fitted.error().message, "ChatCompletions: 不支持的网关 model：x");
    EXPECT_EQ(calls, 1);
}

// ---------------------------------------------------------------------------
// Stages over a measured request

// A request whose size is a fixed part plus the candidate.
Budget::Measure fixedPlus(std::size_t fixed) {
    return [fixed](const std::string& candidate) -> Result<std::size_t> { return fixed + candidate.size(); };
}

TEST(LLMPromptBudgetStages, OptionalPartsStayWholeWithinTheirSlackAndAreCutBeyondIt) {
    const std::string text(100, 'x');
    auto whole = Budget::fitWithinSlack(text, "[M]", Budget::Shape::head, 100, fixedPlus(5000));
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(*whole, text);

    auto cut = Budget::fitWithinSlack(text, "[M]", Budget::Shape::tail, 20, fixedPlus(5000));
    ASSERT_TRUE(cut.ok());
    EXPECT_EQ(*cut, "[M]" + std::string(17, 'x'));

    auto dropped = Budget::fitWithinSlack(text, "[M]", Budget::Shape::head, 2, fixedPlus(5000));
    ASSERT_TRUE(dropped.ok());
    EXPECT_EQ(*dropped, "");

    int calls = 0;
    auto empty =
        Budget::fitWithinSlack("", "[M]", Budget::Shape::head, 0, [&](const std::string&) -> Result<std::size_t> {
            ++calls;
            return std::size_t{0};
        });
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(*empty, "");
    EXPECT_EQ(calls, 0);
}

TEST(LLMPromptBudgetStages, InputIsCutInItsMiddleOrRefusedWhenNoMarkedFormFits) {
    const std::string input = std::string(60, 'h') + std::string(60, 't');
    const std::string budgetMessage = "ChatCompletions: LLM 固定提示词已超过客户端请求体预算";

    auto whole = Budget::fitInput(input, "[M]", fixedPlus(Budget::bodyLimit - input.size()));
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(*whole, input);

    auto cut = Budget::fitInput(input, "[M]", fixedPlus(Budget::bodyLimit - 13));
    ASSERT_TRUE(cut.ok());
    EXPECT_EQ(*cut, "hhhhh[M]ttttt");

    struct Case {
        const char* name;
        std::size_t fixed;
    };
    const Case refused[] = {
        {"the request without input is already over the limit", Budget::bodyLimit + 1},
        {"the marker alone does not fit: no empty input is sent", Budget::bodyLimit - 2},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        auto failed = Budget::fitInput(input, "[M]", fixedPlus(c.fixed));
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error().domain, "chatCompletions");
        EXPECT_EQ(failed.error().message, budgetMessage);
    }

    auto atTheLimit = Budget::fitInput("", "[M]", fixedPlus(Budget::bodyLimit));
    ASSERT_TRUE(atTheLimit.ok()) << "a request of exactly the limit is allowed";
}

// ---------------------------------------------------------------------------
// The transformer's request

class TransformerRequestBudget : public ::testing::Test {
protected:
    static ChatCompletions::Request build(const std::string& raw, TransformIntent intent,
                                          const TransformContext& context = {}) {
        auto request = LLMTransformer::request(kConfig, raw, intent, context);
        EXPECT_TRUE(request.ok()) << (request.ok() ? "" : request.error().message);
        return request.ok() ? *request : ChatCompletions::Request{};
    }
};

TEST_F(TransformerRequestBudget, AHugeInputKeepsItsBeginningAndEndBelowTheLimit) {
    // Distinct halves so that the kept head and tail are recognisable.
    std::string input;
    for (int i = 0; input.size() < 400000; ++i) input += "line " + std::to_string(i) + " of the transcript. ";
    input.resize(400000);

    auto request = build(input, TransformIntent::polish);
    const std::size_t size = serializedSize(request);
    EXPECT_LE(size, Budget::bodyLimit);
    EXPECT_GE(size, Budget::bodyLimit - 1) << "the largest form that fits is kept";
    ASSERT_TRUE(request.body().ok());

    auto cut = splitAt(request.user, Budget::inputMarker);
    EXPECT_TRUE(input.starts_with(cut.head));
    EXPECT_TRUE(input.ends_with(cut.tail));
    EXPECT_GT(cut.head.size(), 100000u);
    EXPECT_LE(cut.head.size(), cut.tail.size());
    EXPECT_LE(cut.tail.size() - cut.head.size(), 1u);
}

TEST_F(TransformerRequestBudget, AHugeInputOfWideCharactersIsCutOnCharacterBoundaries) {
    std::string input;
    const std::string unit = "语音" + kFamily + "转写" + kDecomposedE + "。";
    while (input.size() < 400000) input += unit;

    auto request = build(input, TransformIntent::translate);
    EXPECT_LE(serializedSize(request), Budget::bodyLimit);
    auto cut = splitAt(request.user, Budget::inputMarker);
    ASSERT_TRUE(input.starts_with(cut.head));
    ASSERT_TRUE(input.ends_with(cut.tail));
    EXPECT_TRUE(isCharacterBoundary(input, cut.head.size()));
    EXPECT_TRUE(isCharacterBoundary(input, input.size() - cut.tail.size()));
    // Budgets of head and tail differ by at most one byte; each loses less than a character.
    EXPECT_LE(cut.head.size() > cut.tail.size() ? cut.head.size() - cut.tail.size() : cut.tail.size() - cut.head.size(),
              kFamily.size());
}

TEST_F(TransformerRequestBudget, LexiconAndHabitsAreCutFirstWithTheirMarker) {
    TransformContext context;
    for (int i = 0; i < 1000; ++i) context.lexicon.push_back({"术语" + std::to_string(i), "shu yu", "常用词"});
    for (int i = 0; i < 400; ++i) context.habits.push_back("习惯第" + std::to_string(i) + "条");
    const std::string extras = LLMTransformer::lexiconSection(context.lexicon, TransformIntent::polish) +
                               LLMTransformer::habitsSection(context.habits, TransformIntent::polish);
    ASSERT_GT(extras.size(), 40000u);

    auto request = build("你好", TransformIntent::polish, context);
    const std::string fixed = LLMTransformer::systemPrompt(TransformIntent::polish, context);
    ASSERT_TRUE(request.system.starts_with(fixed));
    ASSERT_TRUE(request.system.ends_with(Budget::extrasMarker));
    std::string kept =
        request.system.substr(fixed.size(), request.system.size() - fixed.size() - Budget::extrasMarker.size());
    EXPECT_TRUE(extras.starts_with(kept));
    EXPECT_GT(kept.size(), 20000u);

    auto sizeWith = [&](const std::string& system) {
        return serializedSize(ChatCompletions::Request{kConfig, system, "", 0.2, 4096});
    };
    EXPECT_LE(sizeWith(request.system), sizeWith(fixed) + Budget::extrasSlack);
    EXPECT_EQ(request.user, "你好");
}

TEST_F(TransformerRequestBudget, LongTextBeforeTheCaretKeepsItsEndForPolishOnly) {
    TransformContext context;
    std::string preceding;
    for (int i = 0; preceding.size() < 20000; ++i) preceding += "前文" + std::to_string(i) + "，";
    context.precedingText = preceding;

    for (TransformIntent intent : {TransformIntent::polish, TransformIntent::polishAndTranslate}) {
        auto request = build("现在的转写", intent, context);
        const std::string heading = "【光标前文，仅供语气衔接，不要复述】";
        ASSERT_TRUE(request.user.starts_with(heading + std::string(Budget::precedingTextMarker)));
        const std::string closing = "\n【待整理的转写】现在的转写";
        ASSERT_TRUE(request.user.ends_with(closing));
        std::string kept = request.user.substr(heading.size() + Budget::precedingTextMarker.size());
        kept.resize(kept.size() - closing.size());
        EXPECT_TRUE(preceding.ends_with(kept));
        EXPECT_EQ(request.user.find("前文0，"), std::string::npos) << "the beginning is gone";
        // Measured as the stage measures it: the kept text with an empty input.
        const std::string withoutInput =
            LLMTransformer::userPrompt("", std::string(Budget::precedingTextMarker) + kept);
        EXPECT_LE(serializedSize(ChatCompletions::Request{kConfig, request.system, withoutInput, 0.2, 4096}),
                  serializedSize(ChatCompletions::Request{kConfig, request.system, "", 0.2, 4096}) +
                      Budget::precedingTextSlack);
    }

    for (TransformIntent intent : {TransformIntent::translate, TransformIntent::define}) {
        auto request = build("word", intent, context);
        EXPECT_EQ(request.user, "word") << "text before the caret is never sent for this intent";
    }
}

TEST_F(TransformerRequestBudget, AFixedPromptThatAloneIsTooLargeFails) {
    TransformContext context;
    context.secondaryLanguage = {"xx", std::string(270000, 'L'), "huge"};
    auto request = LLMTransformer::request(kConfig, "hello", TransformIntent::translate, context);
    ASSERT_FALSE(request.ok());
    EXPECT_EQ(request.error().message, "ChatCompletions: LLM 固定提示词已超过客户端请求体预算");
}

TEST_F(TransformerRequestBudget, AnInputForWhichNotEvenTheMarkerFitsIsRefusedNotSentEmpty) {
    // Grow the fixed prompt until an empty input leaves 20 bytes: less than the marker.
    TransformContext context;
    context.secondaryLanguage = {"xx", "", "pad"};
    const std::size_t base = serializedSize(ChatCompletions::Request{
        kConfig, LLMTransformer::systemPrompt(TransformIntent::translate, context), "", 0.2, 4096});
    context.secondaryLanguage.promptName = std::string(Budget::bodyLimit - 20 - base, 'p');
    ASSERT_EQ(serializedSize(ChatCompletions::Request{
                  kConfig, LLMTransformer::systemPrompt(TransformIntent::translate, context), "", 0.2, 4096}),
              Budget::bodyLimit - 20);

    auto refused = LLMTransformer::request(kConfig, std::string(500, 'a'), TransformIntent::translate, context);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "ChatCompletions: LLM 固定提示词已超过客户端请求体预算");

    auto small = LLMTransformer::request(kConfig, "short", TransformIntent::translate, context);
    ASSERT_TRUE(small.ok()) << "an input that fits whole is still sent";
    EXPECT_EQ(small->user, "short");
}

TEST_F(TransformerRequestBudget, AnUnsupportedModelFailsWhileMeasuring) {
    auto request = LLMTransformer::request({"token", "gpt-x"}, "hello", TransformIntent::polish, {});
    ASSERT_FALSE(request.ok());
    EXPECT_EQ(request.error().message, "ChatCompletions: 不支持的网关 model：gpt-x");
}

// ---------------------------------------------------------------------------
// The summarizer's request

TEST(SummarizerRequestBudget, AHugeTranscriptIsCutInItsMiddleWithItsOwnMarker) {
    std::string transcript;
    for (int i = 0; transcript.size() < 300000; ++i)
        transcript += "[00:" + std::to_string(i) + "] 【发言人 1】第" + std::to_string(i) + "句话。\n";
    transcript.resize(300000);
    // The cut must not fall inside a character even though the resize above may have.
    transcript = text::decodeUtf8Lossy(transcript);

    auto request = MeetingSummarizer::request(kConfig, transcript, {});
    ASSERT_TRUE(request.ok());
    EXPECT_LE(serializedSize(*request), Budget::bodyLimit);
    auto cut = splitAt(request->user, Budget::transcriptMarker);
    EXPECT_TRUE(transcript.starts_with(cut.head));
    EXPECT_TRUE(transcript.ends_with(cut.tail));
    EXPECT_TRUE(cut.head.starts_with("[00:0] 【发言人 1】第0句话。"));
    EXPECT_GT(cut.head.size(), 100000u);
    EXPECT_GT(cut.tail.size(), 100000u);
    EXPECT_EQ(request->system, MeetingSummarizer::minutesPrompt());
}

TEST(SummarizerRequestBudget, AHugeLexiconIsCutWithItsOwnMarker) {
    std::vector<LexiconEntry> lexicon;
    for (int i = 0; i < 3000; ++i) lexicon.push_back({"专名" + std::to_string(i), "zhuan ming", ""});
    auto request = MeetingSummarizer::request(kConfig, "逐字稿", lexicon);
    ASSERT_TRUE(request.ok());
    const std::string prompt = MeetingSummarizer::minutesPrompt();
    ASSERT_TRUE(request->system.starts_with(prompt + "\n\n用户词表（"));
    EXPECT_TRUE(request->system.ends_with(Budget::minutesLexiconMarker));
    auto sizeWith = [&](const std::string& system) {
        return serializedSize(ChatCompletions::Request{kConfig, system, "", 0.3, 4096});
    };
    EXPECT_LE(sizeWith(request->system), sizeWith(prompt) + Budget::extrasSlack);
    EXPECT_EQ(request->user, "逐字稿");
}

}  // namespace
}  // namespace sivo
