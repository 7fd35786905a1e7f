#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cloud/ChatCompletions.h"
#include "cloud/GatewayError.h"
#include "cloud/LLMTransformer.h"
#include "platform/base/Text.h"
#include "testing/gateway/Await.h"
#include "testing/gateway/TestGateway.h"

namespace sivo {
namespace {

using Layout = HostAppProfile::LayoutTier;
using Restoration = HostAppProfile::RestorationMode;

HostAppProfile profile(Layout layout, Restoration restoration) {
    HostAppProfile host;
    host.layout = layout;
    host.restoration = restoration;
    return host;
}

const TransformLanguage& zh() { return TransformLanguage::simplifiedChinese(); }
const TransformLanguage& en() { return TransformLanguage::english(); }

// ---------------------------------------------------------------------------
// Prompt texts

TEST(LLMTransformerPrompts, EachPromptHasItsExactByteCount) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t bytes;
    };
    const Case cases[] = {
        {"polish rules, structured prose", LLMTransformer::polishRules(profile(Layout::structured, Restoration::prose)),
         2236},
        {"polish rules, single-paragraph prose",
         LLMTransformer::polishRules(profile(Layout::singleParagraph, Restoration::prose)), 2071},
        {"polish rules, structured technical",
         LLMTransformer::polishRules(profile(Layout::structured, Restoration::technical)), 2598},
        {"polish rules, single-paragraph technical",
         LLMTransformer::polishRules(profile(Layout::singleParagraph, Restoration::technical)), 2433},
        {"translation suffix, to English", LLMTransformer::translationSuffix(zh(), en()), 280},
        {"translation suffix, to Chinese", LLMTransformer::translationSuffix(en(), zh()), 274},
        {"translation prompt, Chinese first", LLMTransformer::translationPrompt(zh(), en()), 630},
        {"translation prompt, English first", LLMTransformer::translationPrompt(en(), zh()), 624},
        {"dictionary prompt", LLMTransformer::dictionaryPrompt(zh(), en()), 612},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text.size(), c.bytes);
        EXPECT_TRUE(text::isValidUtf8(c.text));
    }
}

TEST(LLMTransformerPrompts, PolishRulesAreAssembledFromTheHostProfile) {
    const std::string technicalRestoration = "\n- 技术内容还原加码：";
    const std::string singleParagraph = "\n- 排版：输出单段纯文本，不使用换行；";
    const std::string structured = "\n- 排版：内容是明显的列举口述（";
    const std::string endOfCoreRules = "（九点、有点、重点）保持不动。";

    struct Case {
        const char* name;
        HostAppProfile host;
        bool technical;
        bool single;
    };
    const Case cases[] = {
        {"default profile", HostAppProfile::defaultProfile(), false, false},
        {"terminal", HostAppProfile::resolve("com.apple.Terminal"), true, true},
        {"technical but structured", profile(Layout::structured, Restoration::technical), true, false},
        {"prose in one paragraph", profile(Layout::singleParagraph, Restoration::prose), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string rules = LLMTransformer::polishRules(c.host);
        ASSERT_TRUE(rules.starts_with("你是输入法里的语音定稿引擎。"));
        ASSERT_TRUE(rules.ends_with("\n- 只输出定稿文本，不加引号、前缀或任何解释。"));
        const std::string afterCoreRules = rules.substr(rules.find(endOfCoreRules) + endOfCoreRules.size());
        const std::string layout = c.single ? singleParagraph : structured;
        if (c.technical) {
            EXPECT_TRUE(afterCoreRules.starts_with(technicalRestoration));
            EXPECT_NE(afterCoreRules.find(
                          "」；对路径和命令行里的分隔符、选项前缀与空格边界更积极还原。  只在明显是技术内容时这样做，"
                          "不猜造未口述内容，不改变普通行文的标点规则。" +
                          layout),
                      std::string::npos);
        } else {
            EXPECT_TRUE(afterCoreRules.starts_with(layout));
            EXPECT_EQ(rules.find("技术内容还原加码"), std::string::npos);
        }
        EXPECT_EQ(rules.find(c.single ? structured : singleParagraph), std::string::npos);
        EXPECT_NE(rules.find("结构。\n- 口头自纠与语义去重："), std::string::npos);
    }
}

TEST(LLMTransformerPrompts, SpokenSymbolRuleKeepsItsBackslashAndDoubleSpaces) {
    const std::string rules = LLMTransformer::polishRules(HostAppProfile::defaultProfile());
    EXPECT_NE(rules.find("多余空格——  点→. 斜杠→/ 反斜杠→\\ 下划线→_ 中划线/横杠/减号→- 艾特→@ 井号→# 冒号→: "
                         "星号→* 加号→+ 等。  例：「sivo 点 svg」→「sivo.svg」，「"),
              std::string::npos);
    EXPECT_NE(rules.find("」→「github.com/sivo」。  仅在明显是符号串／标识符时还原；"), std::string::npos);
    EXPECT_NE(rules.find("规则：\n- 删除「嗯」「呃」「啊」"), std::string::npos);
    EXPECT_NE(rules.find("\n  整理成每项一行的编号列表，行首用「1. 」式纯文本编号；"), std::string::npos);
}

TEST(LLMTransformerPrompts, LanguageNamesTakeTheirPlacesInTranslationAndDictionaryPrompts) {
    EXPECT_NE(
        LLMTransformer::translationSuffix(zh(), en())
            .find("\n\n完成上述整理后，把结果翻译成目标语言再输出，只输出译文：\n目标语言是英语；若整理后的文本主体不是"
                  "简体中文（说的本来就是外语），则译成简体中文。\n代码标识符"),
        std::string::npos);
    EXPECT_NE(LLMTransformer::translationPrompt(zh(), en())
                  .find("\n\n翻译方向：目标语言是简体中文；若原文主体已经是简体中文，则译成英语。\n\n规则：\n"),
              std::string::npos);
    EXPECT_NE(LLMTransformer::dictionaryPrompt(en(), zh())
                  .find("\n\n解释语言：用英语解释；若词条本身就是英语词汇，则用简体中文解释。\n\n格式"),
              std::string::npos);
    EXPECT_TRUE(LLMTransformer::dictionaryPrompt(zh(), en())
                    .ends_with("\n- 末行：一条简短例句 ＝ 其译文\n整卡不超过 6 行，只输出卡片内容，不加引号或解释。"));
}

// ---------------------------------------------------------------------------
// Sections, selection and the user prompt

TEST(LLMTransformerSections, LexiconLinesShowOnlyTheFieldsPresent) {
    struct Case {
        LexiconEntry entry;
        std::string line;
    };
    const Case cases[] = {
        {{"Sivo", "si wo", "输入法名"}, "- Sivo（si wo）：输入法名"},
        {{"Sivo", "", "输入法名"}, "- Sivo：输入法名"},
        {{"Sivo", "si wo", ""}, "- Sivo（si wo）"},
        {{"Sivo", "", ""}, "- Sivo"},
    };
    for (const auto& c : cases) EXPECT_EQ(LLMTransformer::lexiconLine(c.entry), c.line);
}

TEST(LLMTransformerSections, LexiconAndHabitsSectionsFollowTheIntent) {
    const std::vector<LexiconEntry> lexicon = {{"Sivo", "si wo", ""}, {"librime", "", "引擎"}};
    const std::vector<std::string> habits = {"口癖「那个」要删", "列表用编号"};

    EXPECT_EQ(
        LLMTransformer::lexiconSection(lexicon, TransformIntent::polish),
        "\n\n用户词表（转写中出现与下列词读音相同或相近、但写法不同的片段时，改写为词表写法；词表只用于纠正已说出的"
        "内容，不要主动添加词表里的词）：\n- Sivo（si wo）\n- librime：引擎");
    EXPECT_EQ(LLMTransformer::lexiconSection(lexicon, TransformIntent::polishAndTranslate),
              LLMTransformer::lexiconSection(lexicon, TransformIntent::polish));
    EXPECT_EQ(
        LLMTransformer::lexiconSection(lexicon, TransformIntent::translate),
        "\n\n用户词表（译文中涉及下列词条时按词表写法书写，这些专名不翻译；词表只约束写法，不要主动添加词表里的词）："
        "\n- Sivo（si wo）\n- librime：引擎");
    EXPECT_EQ(LLMTransformer::lexiconSection(lexicon, TransformIntent::define), "");
    EXPECT_EQ(LLMTransformer::lexiconSection({}, TransformIntent::polish), "");

    const std::string habitsText =
        "\n\n用户输入习惯（从既往手动修正中自动学到，整理时据此理解与取舍；与本次转写内容冲突时以转写为准）：\n"
        "- 口癖「那个」要删\n- 列表用编号";
    EXPECT_EQ(LLMTransformer::habitsSection(habits, TransformIntent::polish), habitsText);
    EXPECT_EQ(LLMTransformer::habitsSection(habits, TransformIntent::polishAndTranslate), habitsText);
    EXPECT_EQ(LLMTransformer::habitsSection(habits, TransformIntent::translate), "");
    EXPECT_EQ(LLMTransformer::habitsSection(habits, TransformIntent::define), "");
    EXPECT_EQ(LLMTransformer::habitsSection({}, TransformIntent::polish), "");
}

TEST(LLMTransformerSections, SystemPromptIsChosenByIntent) {
    TransformContext context;
    context.host = profile(Layout::singleParagraph, Restoration::technical);
    context.primaryLanguage = en();
    context.secondaryLanguage = zh();
    const std::string rules = LLMTransformer::polishRules(context.host);

    EXPECT_EQ(LLMTransformer::systemPrompt(TransformIntent::polish, context), rules);
    EXPECT_EQ(LLMTransformer::systemPrompt(TransformIntent::polishAndTranslate, context),
              rules + LLMTransformer::translationSuffix(en(), zh()));
    EXPECT_EQ(LLMTransformer::systemPrompt(TransformIntent::translate, context),
              LLMTransformer::translationPrompt(en(), zh()));
    EXPECT_EQ(LLMTransformer::systemPrompt(TransformIntent::define, context),
              LLMTransformer::dictionaryPrompt(en(), zh()));
}

TEST(LLMTransformerSections, UserPromptCarriesTheTextBeforeTheCaretOnlyWhenThereIsSome) {
    EXPECT_EQ(LLMTransformer::userPrompt("转写", ""), "转写");
    EXPECT_EQ(LLMTransformer::userPrompt("转写", "前文"),
              "【光标前文，仅供语气衔接，不要复述】前文\n【待整理的转写】转写");
}

TEST(LLMTransformerSections, TimeoutGrowsWithLength) {
    struct Case {
        std::size_t length;
        double seconds;
    };
    const Case cases[] = {{0, 5}, {99, 5}, {100, 7}, {199, 7}, {200, 9}, {1299, 29}, {1300, 30}, {100000, 30}};
    for (const auto& c : cases) EXPECT_EQ(LLMTransformer::timeout(c.length), c.seconds) << c.length;
}

// ---------------------------------------------------------------------------
// Against the test gateway

class LLMTransformerGateway : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gateway.running());
        gateway.useAsGateway();
        config = {gateway.signIn("user@example.com"), "deepseek-v4-flash"};
        ASSERT_FALSE(config.token.empty());
    }

    Result<std::string> transform(const std::string& text, TransformIntent intent, const TransformContext& context) {
        LLMTransformer transformer(config);
        return testing::awaitCall<std::string>(
            [&](Completion<std::string> done) { transformer.transform(text, intent, context, {}, std::move(done)); });
    }

    // The bodies of the chat requests the gateway received.
    std::vector<nlohmann::json> chatBodies() const {
        std::vector<nlohmann::json> bodies;
        for (const auto& entry : gateway.requests()) {
            if (entry["path"] == "/v1/chat/completions")
                bodies.push_back(nlohmann::json::parse(entry["body"].get<std::string>()));
        }
        return bodies;
    }

    testing::TemporaryHome home;
    testing::TestGateway gateway;
    ChatCompletions::Config config;
};

TEST_F(LLMTransformerGateway, BlankInputComesBackUnchangedWithoutARequest) {
    for (const std::string blank : {"", "   ", " \n\t\n ", "\r\n\u3000"}) {
        auto result = transform(blank, TransformIntent::polish, {});
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(*result, blank);
    }
    EXPECT_TRUE(chatBodies().empty());
}

TEST_F(LLMTransformerGateway, PolishSendsTheTrimmedTranscriptWithTheFullContext) {
    gateway.queueChatReplies({"  定稿的文本。\n"});
    TransformContext context;
    context.precedingText = "上一句。";
    context.lexicon = {{"Sivo", "si wo", ""}};
    context.habits = {"列表用编号"};
    context.host = HostAppProfile::resolve("com.apple.Terminal");

    auto result = transform("\n  嗯 这是转写  \n", TransformIntent::polish, context);
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(*result, "定稿的文本。");

    auto bodies = chatBodies();
    ASSERT_EQ(bodies.size(), 1u);
    const auto& body = bodies[0];
    EXPECT_EQ(body["model"], "deepseek-v4-flash");
    EXPECT_EQ(body["temperature"], 0.2);
    EXPECT_EQ(body["max_tokens"], 4096);
    EXPECT_EQ(body["messages"][0]["role"], "system");
    EXPECT_EQ(body["messages"][0]["content"],
              LLMTransformer::polishRules(context.host) +
                  LLMTransformer::lexiconSection(context.lexicon, TransformIntent::polish) +
                  LLMTransformer::habitsSection(context.habits, TransformIntent::polish));
    EXPECT_EQ(body["messages"][1]["role"], "user");
    EXPECT_EQ(body["messages"][1]["content"],
              "【光标前文，仅供语气衔接，不要复述】上一句。\n【待整理的转写】嗯 这是转写");
}

TEST_F(LLMTransformerGateway, EachIntentSendsItsOwnPromptAndLimits) {
    TransformContext context;
    context.precedingText = "前文";
    context.lexicon = {{"Sivo", "", "产品名"}};
    context.habits = {"少用感叹号"};

    struct Case {
        const char* name;
        TransformIntent intent;
        std::string system;
        std::string user;
        int maxTokens;
    };
    const Case cases[] = {
        {"define ignores lexicon, habits and the text before the caret", TransformIntent::define,
         LLMTransformer::dictionaryPrompt(zh(), en()), "serendipity", 1024},
        {"translate takes the lexicon with its own rule, no habits", TransformIntent::translate,
         LLMTransformer::translationPrompt(zh(), en()) +
             LLMTransformer::lexiconSection(context.lexicon, TransformIntent::translate),
         "serendipity", 4096},
        {"polish and translate adds the suffix before the sections", TransformIntent::polishAndTranslate,
         LLMTransformer::polishRules(context.host) + LLMTransformer::translationSuffix(zh(), en()) +
             LLMTransformer::lexiconSection(context.lexicon, TransformIntent::polish) +
             LLMTransformer::habitsSection(context.habits, TransformIntent::polish),
         "【光标前文，仅供语气衔接，不要复述】前文\n【待整理的转写】serendipity", 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gateway.clearRequests();
        auto result = transform("serendipity", c.intent, context);
        ASSERT_TRUE(result.ok()) << result.error().message;
        auto bodies = chatBodies();
        ASSERT_EQ(bodies.size(), 1u);
        EXPECT_EQ(bodies[0]["messages"][0]["content"], c.system);
        EXPECT_EQ(bodies[0]["messages"][1]["content"], c.user);
        EXPECT_EQ(bodies[0]["max_tokens"], c.maxTokens);
    }
}

TEST_F(LLMTransformerGateway, GatewayAndBuilderFailuresReachTheCaller) {
    gateway.addFault({{"path", "/v1/chat/completions"}, {"status", 402}, {"body", "{}"}});
    auto exhausted = transform("hello", TransformIntent::translate, {});
    ASSERT_FALSE(exhausted.ok());
    EXPECT_EQ(GatewayError::from(exhausted.error()), GatewayError::map(402));

    gateway.clearRequests();
    TransformContext huge;
    huge.primaryLanguage = {"xx", std::string(270000, 'L'), "huge"};
    auto tooLarge = transform("hello", TransformIntent::define, huge);
    ASSERT_FALSE(tooLarge.ok());
    EXPECT_EQ(tooLarge.error().message, "ChatCompletions: LLM 固定提示词已超过客户端请求体预算");
    EXPECT_TRUE(chatBodies().empty()) << "nothing is sent";
}

// The wait follows the trimmed text's length: 99 characters get 5 s even inside
// 600 blanks (which would give 17 s if they counted), 300 characters get 11 s.
TEST_F(LLMTransformerGateway, TimeoutFollowsTheTrimmedLength) {
    const std::string reply = R"({"choices":[{"message":{"role":"assistant","content":"ok"}}]})";
    auto answerAfterSevenSeconds = [&] {
        gateway.addFault({{"path", "/v1/chat/completions"},
                          {"action", "stall"},
                          {"delay_ms", 7000},
                          {"status", 200},
                          {"body", reply}});
    };
    const std::string padding(300, ' ');

    answerAfterSevenSeconds();
    auto shortInput = transform(padding + std::string(99, 'a') + padding, TransformIntent::translate, {});
    ASSERT_FALSE(shortInput.ok());
    EXPECT_EQ(shortInput.error().domain, "http");

    answerAfterSevenSeconds();
    auto longerInput = transform(std::string(300, 'a'), TransformIntent::translate, {});
    ASSERT_TRUE(longerInput.ok()) << longerInput.error().message;
    EXPECT_EQ(*longerInput, "ok");
}

}  // namespace
}  // namespace sivo
