#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cloud/CorrectionReflector.h"
#include "cloud/GatewayError.h"
#include "platform/base/Text.h"
#include "testing/gateway/Await.h"
#include "testing/gateway/TestGateway.h"

namespace sivo {
namespace {

using Reflection = CorrectionReflector::Reflection;
using Word = CorrectionReflector::WordCorrection;

const std::string kGoodJSON = R"({"habits":["少用感叹号"],"words":[{"old":"斯沃","new":"Sivo","why":"同音"}]})";

TEST(CorrectionReflectorPrompt, PromptHasItsExactBytes) {
    const std::string prompt = CorrectionReflector::systemPrompt();
    EXPECT_EQ(prompt.size(), 2099u);
    EXPECT_TRUE(prompt.starts_with("你是输入法的语音自学习复盘器。"));
    EXPECT_NE(prompt.find("也应给{\"old\":\"可以\",\"new\":\"可疑\"} 整词），不带标点。"), std::string::npos);
    EXPECT_TRUE(prompt.ends_with(
        "\n\n只输出一个 JSON 对象，不加任何解释：\n{\"habits\":[\"…\"],\"words\":[{\"old\":\"…\",\"new\":\"…\"}]}"));
}

TEST(CorrectionReflectorPrompt, UserMessageListsTheThreeVersionsAndTheHabits) {
    EXPECT_EQ(CorrectionReflector::userMessage("原始", "定稿", "改后", {}),
              "【原始转写】原始\n【定稿上屏】定稿\n【用户改后】改后\n【当前习惯清单】\n（空）");
    EXPECT_EQ(CorrectionReflector::userMessage("a", "b", "c", {"一", "二"}),
              "【原始转写】a\n【定稿上屏】b\n【用户改后】c\n【当前习惯清单】\n- 一\n- 二");
}

// ---------------------------------------------------------------------------
// Reply parsing

TEST(CorrectionReflectorParsing, AcceptsPlainAndFencedJSON) {
    const Reflection expected{{"少用感叹号"}, {{"斯沃", "Sivo"}}};
    const std::string replies[] = {
        kGoodJSON,
        "\n  " + kGoodJSON + "  \n",
        "```json\n" + kGoodJSON + "\n```",
        "  ```\n" + kGoodJSON + "\n```\n",
    };
    for (const auto& reply : replies) {
        SCOPED_TRACE(reply);
        auto parsed = CorrectionReflector::parseReflection(reply);
        ASSERT_TRUE(parsed.ok()) << parsed.error().message;
        EXPECT_EQ(*parsed, expected);
    }
    auto empty = CorrectionReflector::parseReflection(R"({"habits":[],"words":[]})");
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(*empty, Reflection{});
}

TEST(CorrectionReflectorParsing, RefusesRepliesOfTheWrongShape) {
    struct Case {
        const char* name;
        std::string reply;
        std::string messageStart;
    };
    const std::string notJSON = "CorrectionReflector: 复盘输出不是合法 JSON: ";
    const std::string missing = "CorrectionReflector: words 条目缺 old/new: ";
    const Case cases[] = {
        {"a sentence before the fence", "结果如下：\n```json\n" + kGoodJSON + "\n```", notJSON},
        {"not JSON at all", "我没有发现可学习的内容。", notJSON},
        {"an array", "[]", notJSON},
        {"a habit that is a number", R"({"habits":[1],"words":[]})", notJSON},
        {"no words", R"({"habits":[]})", notJSON},
        {"words not an array", R"({"habits":[],"words":{}})", notJSON},
        {"a word that is not an object", R"({"habits":[],"words":["斯沃"]})", notJSON},
        {"empty new", R"({"habits":[],"words":[{"old":"斯沃","new":""}]})", missing},
        {"missing old", R"({"habits":[],"words":[{"new":"Sivo"}]})", missing},
        {"old not a text", R"({"habits":[],"words":[{"old":1,"new":"Sivo"}]})", missing},
        {"one bad word among good ones",
         R"({"habits":[],"words":[{"old":"斯沃","new":"Sivo"},{"old":"立布","new":null}]})", missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = CorrectionReflector::parseReflection(c.reply);
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error().domain, "correctionReflector");
        EXPECT_EQ(parsed.error().message, c.messageStart + c.reply);
        auto error = CorrectionReflectorError::from(parsed.error());
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->description(), parsed.error().message);
    }
}

TEST(CorrectionReflectorParsing, QuotesTheFirst160CharactersOfTheReplyAsReceived) {
    std::string reply = "  ";
    for (int i = 0; i < 200; ++i) reply += "错";
    auto parsed = CorrectionReflector::parseReflection(reply);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().message,
              "CorrectionReflector: 复盘输出不是合法 JSON: " + text::graphemePrefix(reply, 160));
    EXPECT_EQ(text::graphemeCount(
                  parsed.error().message.substr(std::string("CorrectionReflector: 复盘输出不是合法 JSON: ").size())),
              160u);
}

// ---------------------------------------------------------------------------
// Cleaning what the model returned

TEST(CorrectionReflectorHabits, SanitizeKeepsShortDistinctSingleLineHabits) {
    const std::string eighty = text::fromCodePoints(std::u32string(80, U'习'));
    const std::string eightyOne = eighty + "惯";
    const std::string composed = "caf\xC3\xA9";
    const std::string decomposed = "cafe\xCC\x81";

    struct Case {
        const char* name;
        std::vector<std::string> habits;
        std::vector<std::string> previous;
        std::vector<std::string> expected;
    };
    std::vector<std::string> twelve, firstTen;
    for (int i = 0; i < 12; ++i) twelve.push_back("习惯" + std::to_string(i));
    firstTen.assign(twelve.begin(), twelve.begin() + 10);

    const Case cases[] = {
        {"twelve distinct habits keep the first ten", twelve, {}, firstTen},
        {"surrounding blanks are trimmed", {"  少用感叹号 \n"}, {}, {"少用感叹号"}},
        {"80 characters are kept, 81 dropped", {eightyOne, eighty}, {}, {eighty}},
        {"comments, empties and repeats are dropped", {"# 注释", "", "  ", "甲", "甲", " 甲 "}, {}, {"甲"}},
        {"canonically equal texts are repeats", {composed, decomposed}, {}, {composed}},
        {"dropped habits do not count toward the ten", {"#1", "#2", "a", "b"}, {}, {"a", "b"}},
        {"all dropped: previous comes back", {"# x", "\n"}, {"旧习惯"}, {"旧习惯"}},
        {"all dropped, no previous: empty", {"# x"}, {}, {}},
        {"an empty list keeps previous", {}, {"旧习惯"}, {"旧习惯"}},
        {"inner line feed", {"第一行\n第二行", "好"}, {}, {"好"}},
        {"inner carriage return", {"第一行\r第二行", "好"}, {}, {"好"}},
        {"inner tab", {"甲\t乙", "好"}, {}, {"好"}},
        {"line separator", {"甲\u2028乙", "好"}, {}, {"好"}},
        {"paragraph separator", {"甲\u2029乙", "好"}, {}, {"好"}},
        {"other control character", {std::string("甲\x01乙"), "好"}, {}, {"好"}},
        {"next line (C1 control)", {"甲\u0085乙", "好"}, {}, {"好"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CorrectionReflector::sanitizeHabits(c.habits, c.previous), c.expected);
    }
}

TEST(CorrectionReflectorWords, OnlyWordsTheEditShowsAreLearned) {
    struct Case {
        const char* name;
        Word word;
        std::string committed;
        std::string corrected;
        bool valid;
    };
    const Case cases[] = {
        {"a real correction", {"可以", "可疑"}, "这人很可以", "这人很可疑", true},
        {"latin for chinese", {"斯沃", "Sivo"}, "我在用斯沃输入法", "我在用Sivo输入法", true},
        {"old equals new", {"可以", "可以"}, "这人很可以", "这人很可以", false},
        {"committed text lacks old", {"可爱", "可疑"}, "这人很可以", "这人很可疑", false},
        {"corrected text lacks new", {"可以", "可疑"}, "这人很可以", "这人很可以吧", false},
        {"new with a line feed", {"可以", "可\n疑"}, "这人很可以", "这人很可\n疑", false},
        {"old with a tab", {"可\t以", "可疑"}, "这人很可\t以", "这人很可疑", false},
        {"new with a carriage return", {"可以", "可疑\r"}, "这人很可以", "这人很可疑\r", false},
        {"new with a line separator", {"可以", "可\u2028疑"}, "这人很可以", "这人很可\u2028疑", false},
        {"new with a paragraph separator", {"可以", "可疑\u2029"}, "这人很可以", "这人很可疑\u2029", false},
        {"a letter under a combining mark is not the word", {"a", "b"}, "xa\u0332", "xb", false},
        {"composed and decomposed forms match", {"caf\xC3\xA9", "Cafe"}, "cafe\xCC\x81 au lait", "Cafe au lait", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CorrectionReflector::isValidWord(c.word, c.committed, c.corrected), c.valid);
    }
}

// ---------------------------------------------------------------------------
// Against the test gateway

class CorrectionReflectorGateway : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gateway.running());
        gateway.useAsGateway();
        config = {gateway.signIn("user@example.com"), "mimo-v2.5"};
    }

    Result<Reflection> reflect(std::vector<std::string> habits) {
        CorrectionReflector reflector(config);
        return testing::awaitCall<Reflection>([&](Completion<Reflection> done) {
            reflector.reflect("斯沃很好用", "斯沃很好用。", "Sivo很好用。", habits, {}, std::move(done));
        });
    }

    testing::TemporaryHome home;
    testing::TestGateway gateway;
    ChatCompletions::Config config;
};

TEST_F(CorrectionReflectorGateway, SendsTheThreeVersionsAndParsesTheReply) {
    gateway.queueChatReplies({"```json\n" + kGoodJSON + "\n```"});
    auto reflection = reflect({"少用感叹号"});
    ASSERT_TRUE(reflection.ok()) << reflection.error().message;
    EXPECT_EQ(*reflection, (Reflection{{"少用感叹号"}, {{"斯沃", "Sivo"}}}));

    nlohmann::json body;
    for (const auto& entry : gateway.requests())
        if (entry["path"] == "/v1/chat/completions") body = nlohmann::json::parse(entry["body"].get<std::string>());
    ASSERT_TRUE(body.is_object());
    EXPECT_EQ(body["model"], "mimo-v2.5");
    EXPECT_EQ(body["temperature"], 0);
    EXPECT_EQ(body["max_completion_tokens"], 2048);
    EXPECT_FALSE(body.contains("max_tokens"));
    EXPECT_EQ(body["messages"][0]["content"], CorrectionReflector::systemPrompt());
    EXPECT_EQ(
        body["messages"][1]["content"],
        "【原始转写】斯沃很好用\n【定稿上屏】斯沃很好用。\n【用户改后】Sivo很好用。\n【当前习惯清单】\n- 少用感叹号");
}

TEST_F(CorrectionReflectorGateway, ParserAndGatewayFailuresReachTheCaller) {
    gateway.queueChatReplies({"没有可学的。"});
    auto unparsable = reflect({});
    ASSERT_FALSE(unparsable.ok());
    EXPECT_EQ(unparsable.error().message, "CorrectionReflector: 复盘输出不是合法 JSON: 没有可学的。");

    gateway.addFault({{"path", "/v1/chat/completions"}, {"status", 401}, {"body", "{}"}});
    auto signedOut = reflect({});
    ASSERT_FALSE(signedOut.ok());
    EXPECT_EQ(GatewayError::from(signedOut.error()), GatewayError::map(401));
}

}  // namespace
}  // namespace sivo
