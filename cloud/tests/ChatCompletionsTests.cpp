#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "cloud/AccountTokenStore.h"
#include "cloud/ChatCompletions.h"
#include "cloud/GatewayError.h"
#include "core/prefs/PreferencesStore.h"
#include "platform/net/HttpTransport.h"
#include "testing/gateway/Await.h"
#include "testing/gateway/TestGateway.h"

namespace sivo {
namespace {

using nlohmann::json;
using Provider = ChatCompletions::Provider;

ChatCompletions::Request makeRequest(std::string model, std::string user = "你好", int maxTokens = 256,
                                     std::string token = "tok") {
    return ChatCompletions::Request{{std::move(token), std::move(model)}, "你是助手", std::move(user), 0.2, maxTokens};
}

std::string chatMessage(const Result<std::string>& result) {
    if (result.ok()) return "(success: " + result.value() + ")";
    EXPECT_EQ(result.error().domain, ChatCompletionsError::errorDomain) << result.error().message;
    return result.error().message;
}

class ChatCompletionsSettingsTest : public ::testing::Test {
protected:
    testing::TemporaryHome home;
};

TEST_F(ChatCompletionsSettingsTest, ProviderComesFromThePreferences) {
    EXPECT_EQ(ChatCompletions::provider(), Provider::deepSeek);
    struct Case {
        const char* stored;
        Provider expected;
    };
    const Case cases[] = {{"mimo", Provider::mimo},
                          {"MiMo", Provider::deepSeek},
                          {"deepSeek", Provider::deepSeek},
                          {"", Provider::deepSeek}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(PreferencesStore().set("sivo.voice.llmProvider", c.stored).ok());
        EXPECT_EQ(ChatCompletions::provider(), c.expected);
    }
    ChatCompletions::setProvider(Provider::mimo);
    EXPECT_EQ(PreferencesStore().string("sivo.voice.llmProvider"), "mimo");
    ChatCompletions::setProvider(Provider::deepSeek);
    EXPECT_EQ(PreferencesStore().string("sivo.voice.llmProvider"), "deepSeek");
}

TEST_F(ChatCompletionsSettingsTest, ProvidersTheirTitlesAndRawValues) {
    EXPECT_EQ(ChatCompletions::allCases(), (std::vector<Provider>{Provider::deepSeek, Provider::mimo}));
    EXPECT_EQ(ChatCompletions::title(Provider::deepSeek), "DeepSeek");
    EXPECT_EQ(ChatCompletions::title(Provider::mimo), "小米 MiMo");
    EXPECT_EQ(ChatCompletions::fromRawValue("mimo"), Provider::mimo);
    EXPECT_EQ(ChatCompletions::fromRawValue("deepSeek"), Provider::deepSeek);
    EXPECT_EQ(ChatCompletions::fromRawValue("deepseek"), std::nullopt);
    EXPECT_EQ(ChatCompletions::fromRawValue("MIMO"), std::nullopt);
}

TEST_F(ChatCompletionsSettingsTest, ConfigurationFromTheAccount) {
    EXPECT_EQ(ChatCompletions::Config::fromAccount(), std::nullopt);
    ASSERT_TRUE(AccountTokenStore::write(std::string("  sivo_tok \n")));
    EXPECT_EQ(ChatCompletions::Config::fromAccount(), (ChatCompletions::Config{"sivo_tok", "deepseek-v4-flash"}));
    ChatCompletions::setProvider(Provider::mimo);
    EXPECT_EQ(ChatCompletions::Config::fromAccount(), (ChatCompletions::Config{"sivo_tok", "mimo-v2.5"}));
}

TEST(ChatCompletionsBodyTest, BodyPerProvider) {
    struct Case {
        const char* model;
        const char* limitKey;
    };
    for (const auto& c : {Case{"deepseek-v4-flash", "max_tokens"}, Case{"mimo-v2.5", "max_completion_tokens"}}) {
        SCOPED_TRACE(c.model);
        auto body = makeRequest(c.model, "把这句话润色", 512).serializedBody();
        ASSERT_TRUE(body.ok());
        json expected = {
            {"model", c.model},
            {"messages", json::array({{{"role", "system"}, {"content", "你是助手"}},
                                      {{"role", "user"}, {"content", "把这句话润色"}}})},
            {"temperature", 0.2},
            {"thinking", {{"type", "disabled"}}},
            {c.limitKey, 512},
        };
        // Equal as a whole: one token-limit key and no "stream" or anything else.
        EXPECT_EQ(json::parse(*body), expected);
    }
}

TEST(ChatCompletionsBodyTest, RefusesBadLimitsAndModels) {
    struct Case {
        const char* model;
        int maxTokens;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"deepseek-v4-flash", 0, "ChatCompletions: maxOutputTokens 必须在 1...4096"},
        {"deepseek-v4-flash", 4097, "ChatCompletions: maxOutputTokens 必须在 1...4096"},
        {"mimo-v2.5", -1, "ChatCompletions: maxOutputTokens 必须在 1...4096"},
        {"deepseek-v4-flash", 1, std::nullopt},
        {"mimo-v2.5", 4096, std::nullopt},
        {"gpt-4o", 100, "ChatCompletions: 不支持的网关 model：gpt-4o"},
        {"Mimo-v2.5", 100, "ChatCompletions: 不支持的网关 model：Mimo-v2.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.maxTokens));
        auto body = makeRequest(c.model, "x", c.maxTokens).serializedBody();
        if (c.error) {
            ASSERT_FALSE(body.ok());
            EXPECT_EQ(body.error().message, *c.error);
            EXPECT_EQ(ChatCompletionsError::from(body.error())->description(), *c.error);
        } else {
            EXPECT_TRUE(body.ok());
        }
    }
    auto notANumber = makeRequest("mimo-v2.5");
    notANumber.temperature = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(notANumber.serializedBody().ok());
}

class ChatCompletionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gateway.running());
        gateway.useAsGateway();
        token = gateway.signIn("user@example.com");
    }

    Result<std::string> complete(const ChatCompletions::Request& request, double timeout = 10,
                                 CancellationToken cancel = {}) {
        return testing::awaitCall<std::string>([&](Completion<std::string> done) {
            ChatCompletions::complete(request, timeout, cancel, std::move(done));
        });
    }
    ChatCompletions::Request request(std::string user = "你好", std::string model = "deepseek-v4-flash") {
        return makeRequest(std::move(model), std::move(user), 256, token);
    }
    void replyWith(int status, const std::string& body) {
        gateway.addFault({{"path", "/v1/chat/completions"}, {"status", status}, {"body", body}});
    }

    testing::TemporaryHome home;
    testing::TestGateway gateway;
    std::string token;
};

TEST_F(ChatCompletionsTest, SendsTheBodyAndReturnsTheTrimmedContent) {
    gateway.queueChatReplies({"  你好，世界。 \n"});
    auto sent = request("请润色");
    auto reply = complete(sent);
    ASSERT_TRUE(reply.ok()) << reply.error().message;
    EXPECT_EQ(*reply, "你好，世界。");

    json seen = gateway.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["method"], "POST");
    EXPECT_EQ(seen[0]["path"], "/v1/chat/completions");
    EXPECT_EQ(seen[0]["headers"]["Content-Type"], "application/json");
    EXPECT_EQ(seen[0]["headers"]["Authorization"], "Bearer " + token);
    EXPECT_EQ(seen[0]["body"], *sent.serializedBody());

    // The gateway meters the call.
    EXPECT_EQ(gateway.balanceOf("user@example.com"), 10000000 - 1000);
}

TEST_F(ChatCompletionsTest, TheSizeLimitHoldsOnBothSides) {
    std::size_t base = request("").serializedBody()->size();
    auto atLimit = request(std::string(ChatCompletions::bodyByteLimit - base, 'a'));
    ASSERT_EQ(atLimit.body()->size(), 262144u);
    auto reply = complete(atLimit);
    ASSERT_TRUE(reply.ok()) << reply.error().message;

    auto over = request(std::string(ChatCompletions::bodyByteLimit - base + 1, 'a'));
    EXPECT_EQ(over.serializedBody()->size(), 262145u);
    EXPECT_EQ(chatMessage(complete(over)), "ChatCompletions: LLM 请求体超过 256 KiB 上限");
    EXPECT_EQ(gateway.requests().size(), 1u);  // the oversized one was never sent

    // The gateway refuses an oversized body from anyone else too.
    HttpRequest raw = testing::httpRequest("POST", gateway.baseURL() + "v1/chat/completions");
    raw.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token}};
    raw.body = *over.serializedBody();
    auto refused = HttpTransport::shared().perform(raw);
    ASSERT_TRUE(refused.ok());
    EXPECT_EQ(refused->status, 413);
}

TEST_F(ChatCompletionsTest, ReadsOnlyAUsableFirstChoice) {
    std::string longText(1000, 'x');
    struct Case {
        const char* name;
        std::string body;
        std::string expected;
    };
    const Case cases[] = {
        {"blank content is an empty answer", R"({"choices":[{"message":{"content":"  \n"}}]})", "(success: )"},
        {"extra fields are ignored",
         R"({"id":1,"choices":[{"index":0,"message":{"role":"assistant","content":"好"}},{"x":1}]})", "(success: 好)"},
        {"no choices", R"({"choices":[]})", R"(ChatCompletions: 响应解析失败: {"choices":[]})"},
        {"content not a text", R"({"choices":[{"message":{"content":3}}]})",
         R"(ChatCompletions: 响应解析失败: {"choices":[{"message":{"content":3}}]})"},
        {"not JSON, quoted up to 300 bytes", longText, "ChatCompletions: 响应解析失败: " + longText.substr(0, 300)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        replyWith(200, c.body);
        EXPECT_EQ(chatMessage(complete(request())), c.expected);
    }
}

TEST_F(ChatCompletionsTest, FailedStatusesQuoteTheBodyAtACharacterBoundary) {
    std::string body(2000, 'e');
    replyWith(500, body);
    EXPECT_EQ(chatMessage(complete(request())), "ChatCompletions: HTTP 500: " + body.substr(0, 500));

    // "你" takes bytes 499 to 501: the cut leaves a broken sequence, shown as U+FFFD.
    std::string cut = std::string(499, 'a') + "你好" + std::string(100, 'b');
    replyWith(503, cut);
    EXPECT_EQ(chatMessage(complete(request())), "ChatCompletions: HTTP 503: " + std::string(499, 'a') + "\xEF\xBF\xBD");

    replyWith(201, R"({"choices":[{"message":{"content":"ok"}}]})");
    EXPECT_EQ(chatMessage(complete(request())),
              R"(ChatCompletions: HTTP 201: {"choices":[{"message":{"content":"ok"}}]})");

    gateway.addFault({{"path", "/v1/chat/completions"}, {"action", "garbage"}});
    EXPECT_EQ(chatMessage(complete(request())), "ChatCompletions: 非 HTTP 响应");
}

TEST_F(ChatCompletionsTest, Statuses401And402AreGatewayErrors) {
    replyWith(402, R"({"error":"whatever the gateway says"})");
    auto result = complete(request());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(GatewayError::from(result.error()), GatewayError::map(402));

    replyWith(401, "");
    result = complete(request());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(GatewayError::from(result.error()), GatewayError::map(401));
    EXPECT_EQ(result.error().message, "账号登录已失效，请在设置台重新登录");
}

TEST_F(ChatCompletionsTest, AnExhaustedBalanceGets402) {
    gateway.signIn("user@example.com", 500);
    ASSERT_TRUE(complete(request()).ok());  // 500 left, the call costs 1000
    EXPECT_EQ(gateway.balanceOf("user@example.com"), -500);
    auto refused = complete(request());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(GatewayError::from(refused.error()), GatewayError::map(402));
}

TEST_F(ChatCompletionsTest, AStalledReplyTimesOutAfterItsIdleTime) {
    gateway.addFault({{"path", "/v1/chat/completions"}, {"action", "stall"}});
    auto started = std::chrono::steady_clock::now();
    auto result = complete(request(), 0.5);
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().domain, kHttpErrorDomain);
    EXPECT_EQ(result.error().code, static_cast<int>(HttpErrorCode::timedOut));
    EXPECT_EQ(result.error().message, "请求超时");
    EXPECT_GE(waited, 0.45);
    EXPECT_LT(waited, 10.0);
}

TEST_F(ChatCompletionsTest, CancellingStopsTheTransferInFlight) {
    gateway.addFault({{"path", "/v1/chat/completions"}, {"action", "stall"}});
    ManualMainLoop loop;
    ScopedMainLoop scope(loop);
    CancellationSource cancel;
    std::optional<Result<std::string>> result;
    auto started = std::chrono::steady_clock::now();
    ChatCompletions::complete(request(), 60, cancel.token(),
                              [&](Result<std::string> r) { result.emplace(std::move(r)); });
    // Cancel once the gateway holds the request.
    for (int i = 0; i < 200 && gateway.requests().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(gateway.requests().size(), 1u);
    cancel.cancel();
    ASSERT_TRUE(loop.runUntil([&] { return result.has_value(); }, 20));
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_FALSE(result->ok());
    EXPECT_TRUE(isCancelledError(result->error()));
    EXPECT_LT(waited, 10.0);
}

}  // namespace
}  // namespace sivo
