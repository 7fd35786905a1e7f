#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cloud/ChatCompletions.h"
#include "cloud/LLMPromptBudget.h"
#include "cloud/MeetingSummarizer.h"
#include "testing/gateway/Await.h"
#include "testing/gateway/TestGateway.h"

namespace sivo {
namespace {

const ChatCompletions::Config kConfig{"token", "deepseek-v4-flash"};

TEST(MeetingSummarizerPrompt, MinutesPromptHasItsExactBytes) {
    const std::string prompt = MeetingSummarizer::minutesPrompt();
    EXPECT_EQ(prompt.size(), 1354u);
    EXPECT_TRUE(prompt.starts_with("你是会议纪要撰写者。"));
    EXPECT_NE(prompt.find("结构如下：\n\n# （此处填本次会议主题短语）\n\n## 结论与决定\n"), std::string::npos);
    EXPECT_NE(prompt.find("\n\n## 讨论要点\n"), std::string::npos);
    EXPECT_NE(prompt.find("\n\n## 待办\n（格式：负责人（能判断出谁就写谁，判断不出写「待定」）+ 事项 + 期限"),
              std::string::npos);
    EXPECT_TRUE(prompt.ends_with("\n- 只输出纪要 Markdown 本身，不加解释。"));
}

TEST(MeetingSummarizerPrompt, RequestWithAndWithoutALexicon) {
    auto bare = MeetingSummarizer::request(kConfig, "【发言人 1】开会。", {});
    ASSERT_TRUE(bare.ok());
    EXPECT_EQ(bare->system, MeetingSummarizer::minutesPrompt());
    EXPECT_EQ(bare->user, "【发言人 1】开会。");
    EXPECT_EQ(bare->temperature, 0.3);
    EXPECT_EQ(bare->maxOutputTokens, 4096);

    const std::vector<LexiconEntry> lexicon = {{"Sivo", "si wo", "输入法"}, {"librime", "", ""}};
    EXPECT_EQ(MeetingSummarizer::lexiconSection(lexicon),
              "\n\n用户词表（逐字稿中出现与下列词读音相同或相近、但写法不同的片段时，按词表写法理解并书写）：\n"
              "- Sivo（si wo）：输入法\n- librime");
    EXPECT_EQ(MeetingSummarizer::lexiconSection({}), "");
    auto withLexicon = MeetingSummarizer::request(kConfig, "逐字稿", lexicon);
    ASSERT_TRUE(withLexicon.ok());
    EXPECT_EQ(withLexicon->system, MeetingSummarizer::minutesPrompt() + MeetingSummarizer::lexiconSection(lexicon));

    auto empty = MeetingSummarizer::request(kConfig, "", {});
    ASSERT_TRUE(empty.ok()) << "an empty transcript is still sent";
    EXPECT_EQ(empty->user, "");
}

TEST(MeetingSummarizerPrompt, AnUnsupportedModelFailsWhileMeasuring) {
    auto unsupported = MeetingSummarizer::request({"token", "other"}, "逐字稿", {});
    ASSERT_FALSE(unsupported.ok());
    EXPECT_EQ(unsupported.error().message, "ChatCompletions: 不支持的网关 model：other");
}

class MeetingSummarizerGateway : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gateway.running());
        gateway.useAsGateway();
        config = {gateway.signIn("user@example.com"), "deepseek-v4-flash"};
    }

    Result<std::string> summarize(const std::string& transcript, const std::vector<LexiconEntry>& lexicon) {
        MeetingSummarizer summarizer(config);
        return testing::awaitCall<std::string>(
            [&](Completion<std::string> done) { summarizer.summarize(transcript, lexicon, {}, std::move(done)); });
    }

    nlohmann::json lastChatBody() const {
        nlohmann::json body;
        for (const auto& entry : gateway.requests())
            if (entry["path"] == "/v1/chat/completions") body = nlohmann::json::parse(entry["body"].get<std::string>());
        return body;
    }

    testing::TemporaryHome home;
    testing::TestGateway gateway;
    ChatCompletions::Config config;
};

TEST_F(MeetingSummarizerGateway, ReturnsTheMinutesTrimmed) {
    gateway.queueChatReplies({"\n\n# 周会\n\n## 结论与决定\n无明确结论\n\n"});
    const std::vector<LexiconEntry> lexicon = {{"Sivo", "", ""}};
    auto minutes = summarize("【发言人 1】我们讨论 Sivo。", lexicon);
    ASSERT_TRUE(minutes.ok()) << minutes.error().message;
    EXPECT_EQ(*minutes, "# 周会\n\n## 结论与决定\n无明确结论");

    auto body = lastChatBody();
    ASSERT_TRUE(body.is_object());
    EXPECT_EQ(body["temperature"], 0.3);
    EXPECT_EQ(body["max_tokens"], 4096);
    EXPECT_EQ(body["messages"][0]["content"],
              MeetingSummarizer::minutesPrompt() + MeetingSummarizer::lexiconSection(lexicon));
    EXPECT_EQ(body["messages"][1]["content"], "【发言人 1】我们讨论 Sivo。");
}

TEST_F(MeetingSummarizerGateway, AHugeTranscriptReachesTheGatewayCutInItsMiddle) {
    std::string transcript;
    for (int i = 0; transcript.size() < 300000; ++i) transcript += "[" + std::to_string(i) + "] 发言。\n";
    gateway.queueChatReplies({"# 纪要"});
    auto minutes = summarize(transcript, {});
    ASSERT_TRUE(minutes.ok()) << minutes.error().message;

    std::size_t bodySize = 0;
    for (const auto& entry : gateway.requests())
        if (entry["path"] == "/v1/chat/completions") bodySize = entry["body_size"].get<std::size_t>();
    EXPECT_GT(bodySize, 200000u);
    EXPECT_LE(bodySize, LLMPromptBudget::bodyLimit);
    const std::string user = lastChatBody()["messages"][1]["content"];
    auto at = user.find(LLMPromptBudget::transcriptMarker);
    ASSERT_NE(at, std::string::npos);
    EXPECT_TRUE(transcript.starts_with(user.substr(0, at)));
    EXPECT_TRUE(transcript.ends_with(user.substr(at + LLMPromptBudget::transcriptMarker.size())));
}

}  // namespace
}  // namespace sivo
