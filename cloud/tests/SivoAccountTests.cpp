#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>
#include <fstream>
#include <locale>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cloud/AccountTokenStore.h"
#include "cloud/SivoAccount.h"
#include "platform/base/SystemLog.h"
#include "platform/net/HttpTransport.h"
#include "testing/gateway/Await.h"
#include "testing/gateway/TestGateway.h"

namespace sivo {
namespace {

using nlohmann::json;
using testing::awaitCall;
using AccountError = SivoAccount::AccountError;

Result<void> requestCode(const std::string& email) {
    return awaitCall<void>([&](Completion<void> done) { SivoAccount::requestCode(email, {}, std::move(done)); });
}
Result<void> login(const std::string& email, const std::string& code) {
    return awaitCall<void>([&](Completion<void> done) { SivoAccount::login(email, code, {}, std::move(done)); });
}
Result<void> logout() {
    return awaitCall<void>([&](Completion<void> done) { SivoAccount::logout({}, std::move(done)); });
}
Result<SivoAccount::Me> me() {
    return awaitCall<SivoAccount::Me>([&](Completion<SivoAccount::Me> done) { SivoAccount::me({}, std::move(done)); });
}

std::optional<AccountError> accountError(const Error& error) { return AccountError::from(error); }

class SivoAccountTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gateway.running());
        gateway.useAsGateway();
    }
    void signInDirectly(std::optional<std::int64_t> balance = std::nullopt) {
        ASSERT_TRUE(AccountTokenStore::write(gateway.signIn("user@example.com", balance)));
        gateway.clearRequests();
    }

    testing::TemporaryHome home;
    testing::TestGateway gateway;
};

TEST_F(SivoAccountTest, GatewayBaseAndEndpointURLs) {
    EXPECT_EQ(SivoAccount::url("v1/me"), gateway.baseURL() + "v1/me");
    EXPECT_EQ(SivoAccount::chatCompletionsURL(), gateway.baseURL() + "v1/chat/completions");
    setenv("SIVO_GATEWAY_BASE", "https://example.com/gateway", 1);
    EXPECT_EQ(SivoAccount::url("v1/auth/code"), "https://example.com/gateway/v1/auth/code");
    unsetenv("SIVO_GATEWAY_BASE");
    EXPECT_TRUE(SivoAccount::gatewayBase().starts_with("https://"));
    EXPECT_FALSE(HttpTransport::check(testing::httpRequest("GET", SivoAccount::url("v1/me"))).has_value());
}

// The whole sign-in round, and exactly what each call puts on the wire.
TEST_F(SivoAccountTest, SignInQueryAndSignOutSendTheirRequests) {
    std::vector<std::string> logged;
    SystemLog::setSink([&](const std::string& line) { logged.push_back(line); });
    const std::string email = "张三@example.com";

    ASSERT_TRUE(requestCode(email).ok());
    std::string code = gateway.codeFor(email);
    ASSERT_EQ(code.size(), 6u);
    ASSERT_TRUE(login(email, code).ok());
    auto token = AccountTokenStore::read();
    ASSERT_TRUE(token);
    struct stat info {};
    ASSERT_EQ(::stat(AccountTokenStore::tokenURL().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    auto account = me();
    ASSERT_TRUE(account.ok()) << account.error().message;
    EXPECT_EQ(account->email, email);
    EXPECT_EQ(account->balanceMicroyuan, 10000000);
    EXPECT_EQ(account->balanceDisplay(), "¥10.00");

    ASSERT_TRUE(logout().ok());
    EXPECT_FALSE(AccountTokenStore::read());
    EXPECT_EQ(gateway.get("/test/accounts?email=%E5%BC%A0%E4%B8%89%40example.com")["tokens"], 0);

    struct Expected {
        const char* method;
        const char* path;
        bool bearer;
        std::optional<json> body;
    };
    const Expected expected[] = {
        {"POST", "/v1/auth/code", false, json{{"email", email}}},
        {"POST", "/v1/auth/login", false, json{{"email", email}, {"code", code}}},
        {"GET", "/v1/me", true, std::nullopt},
        {"POST", "/v1/auth/logout", true, json::object()},
    };
    json seen = gateway.requests();
    ASSERT_EQ(seen.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto& want = expected[i];
        const json& got = seen[i];
        SCOPED_TRACE(want.path);
        EXPECT_EQ(got["method"], want.method);
        EXPECT_EQ(got["path"], want.path);
        const json& headers = got["headers"];
        if (want.bearer) {
            EXPECT_EQ(headers.value("Authorization", ""), "Bearer " + *token);
        } else {
            EXPECT_FALSE(headers.contains("Authorization"));
        }
        if (want.body) {
            EXPECT_EQ(headers.value("Content-Type", ""), "application/json");
            EXPECT_EQ(json::parse(got["body"].get<std::string>()), *want.body);
        } else {
            EXPECT_FALSE(headers.contains("Content-Type"));
            EXPECT_EQ(got["body_size"], 0);
        }
    }
    SystemLog::setSink(nullptr);
    for (const auto& line : logged) EXPECT_EQ(line.find(*token), std::string::npos) << line;
}

TEST_F(SivoAccountTest, WithoutATokenNothingIsSent) {
    auto result = me();
    ASSERT_FALSE(result.ok());
    auto error = accountError(result.error());
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, (AccountError{401, "未登录 Sivo 账号"}));
    EXPECT_TRUE(error->isUnauthorized());
    EXPECT_EQ(error->description(), "未登录 Sivo 账号");

    EXPECT_TRUE(logout().ok());
    EXPECT_TRUE(gateway.requests().empty());
}

TEST_F(SivoAccountTest, FailedRepliesGiveTheirStatusAndMessage) {
    signInDirectly();
    struct Case {
        const char* name;
        json fault;
        AccountError expected;
    };
    const Case cases[] = {
        {"401 with an error text", {{"status", 401}, {"body", R"({"error":"登录已过期"})"}}, {401, "登录已过期"}},
        {"502 with an HTML page",
         {{"status", 502}, {"body", "<html><body>Bad gateway</body></html>"}, {"content_type", "text/html"}},
         {502, "HTTP 502"}},
        {"402 whose error is not a text", {{"status", 402}, {"body", R"({"error":5})"}}, {402, "HTTP 402"}},
        {"an empty error text is still the message", {{"status", 500}, {"body", R"({"error":""})"}}, {500, ""}},
        {"201 is not success",
         {{"status", 201}, {"body", R"({"email":"a@b.c","balance_microyuan":1})"}},
         {201, "HTTP 201"}},
        {"non-HTTP bytes", {{"action", "garbage"}}, {0, "非 HTTP 响应"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json fault = c.fault;
        fault["path"] = "/v1/me";
        gateway.addFault(fault);
        auto result = me();
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(accountError(result.error()), c.expected) << result.error().message;
    }
}

TEST_F(SivoAccountTest, AccountRepliesAreReadWithRangeChecks) {
    signInDirectly();
    struct Case {
        const char* body;
        std::optional<std::int64_t> balance;  // nothing: the parse failure
    };
    const Case cases[] = {
        {R"({"email":"a@b.c","balance_microyuan":1234567})", 1234567},
        {R"({"email":"a@b.c","balance_microyuan":12.7})", 12},
        {R"({"email":"a@b.c","balance_microyuan":-12.7})", -12},
        {R"({"email":"a@b.c","balance_microyuan":-9223372036854775808})", INT64_MIN},
        {R"({"email":"a@b.c","balance_microyuan":9223372036854775807})", INT64_MAX},
        {R"({"email":"a@b.c","balance_microyuan":9223372036854775808})", std::nullopt},
        {R"({"email":"a@b.c","balance_microyuan":1e30})", std::nullopt},
        {R"({"email":"a@b.c","balance_microyuan":"5"})", std::nullopt},
        {R"({"email":"a@b.c"})", std::nullopt},
        {R"({"email":7,"balance_microyuan":5})", std::nullopt},
        {R"([1,2])", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        gateway.addFault({{"path", "/v1/me"}, {"status", 200}, {"body", c.body}});
        auto result = me();
        if (c.balance) {
            ASSERT_TRUE(result.ok()) << result.error().message;
            EXPECT_EQ(result->balanceMicroyuan, *c.balance);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(accountError(result.error()), (AccountError{0, "账号响应解析失败"}));
        }
    }
    // Nesting beyond the cap is refused before it is parsed.
    std::string deep =
        R"({"email":"a@b.c","balance_microyuan":1,"x":)" + std::string(10000, '[') + std::string(10000, ']') + "}";
    gateway.addFault({{"path", "/v1/me"}, {"status", 200}, {"body", deep}});
    auto result = me();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(accountError(result.error()), (AccountError{0, "账号响应解析失败"}));
}

TEST_F(SivoAccountTest, FailedSignInKeepsThePreviousToken) {
    ASSERT_TRUE(AccountTokenStore::write(std::string("previous")));
    struct Case {
        const char* name;
        std::optional<json> fault;
        AccountError expected;
    };
    const Case cases[] = {
        {"wrong code", std::nullopt, {400, "验证码错误或已过期"}},
        {"empty token", json{{"status", 200}, {"body", R"({"token":""})"}}, {0, "登录响应解析失败"}},
        {"blank token", json{{"status", 200}, {"body", R"({"token":"  \n "})"}}, {0, "登录响应解析失败"}},
        {"token not a text", json{{"status", 200}, {"body", R"({"token":42})"}}, {0, "登录响应解析失败"}},
        {"no JSON", json{{"status", 200}, {"body", "ok"}}, {0, "登录响应解析失败"}},
    };
    ASSERT_TRUE(requestCode("a@b.c").ok());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fault) {
            json fault = *c.fault;
            fault["path"] = "/v1/auth/login";
            gateway.addFault(fault);
        }
        auto result = login("a@b.c", "not-the-code");
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(accountError(result.error()), c.expected);
        EXPECT_EQ(AccountTokenStore::read(), "previous");
    }
}

TEST_F(SivoAccountTest, SignInFailsWhenTheTokenCannotBeSaved) {
    auto folder = AccountTokenStore::tokenURL().parent_path();
    std::filesystem::create_directories(folder.parent_path());
    std::ofstream(folder) << "a file where the folder belongs";

    ASSERT_TRUE(requestCode("a@b.c").ok());
    auto result = login("a@b.c", gateway.codeFor("a@b.c"));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(accountError(result.error()), (AccountError{0, "无法保存登录凭据"}));
    EXPECT_FALSE(AccountTokenStore::read());
}

TEST_F(SivoAccountTest, SignOutRemovesTheTokenWhateverTheGatewaySays) {
    signInDirectly();
    gateway.addFault({{"path", "/v1/auth/logout"}, {"status", 500}, {"body", R"({"error":"boom"})"}});
    EXPECT_TRUE(logout().ok());
    EXPECT_FALSE(std::filesystem::exists(AccountTokenStore::tokenURL()));
    EXPECT_EQ(gateway.requests().size(), 1u);
}

TEST_F(SivoAccountTest, TransportErrorsArePassedOn) {
    signInDirectly();
    setenv("SIVO_GATEWAY_BASE", "http://127.0.0.1:1/", 1);
    auto result = me();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().domain, kHttpErrorDomain);
    EXPECT_EQ(result.error().code, static_cast<int>(HttpErrorCode::cannotConnect));
}

// One whole round over https, trusting only the certificate made for this test.
TEST(SivoAccountHttpsTest, SignsInOverHttpsWithTheTestCertificate) {
    testing::TemporaryHome home;
    testing::TestGateway gateway(testing::httpsGateway());
    ASSERT_TRUE(gateway.running());
    gateway.useAsGateway();
    ASSERT_TRUE(SivoAccount::gatewayBase().starts_with("https://127.0.0.1:"));

    ASSERT_TRUE(requestCode("tls@example.com").ok());
    auto signedIn = login("tls@example.com", gateway.codeFor("tls@example.com"));
    ASSERT_TRUE(signedIn.ok()) << signedIn.error().message;
    auto account = me();
    ASSERT_TRUE(account.ok()) << account.error().message;
    EXPECT_EQ(account->email, "tls@example.com");
    unsetenv("SIVO_GATEWAY_CA_FILE");
}

TEST(BalanceDisplayTest, TwoFractionDigitsWhateverTheLocale) {
    struct Case {
        std::int64_t microyuan;
        const char* shown;
    };
    const Case cases[] = {
        {1234567, "¥1.23"},           {0, "¥0.00"},   {-500000, "¥-0.50"}, {999, "¥0.00"},
        {123456789012, "¥123456.79"}, {-1, "¥-0.00"}, {1000000, "¥1.00"},
    };
    // A decimal comma in both the C and the C++ locale must not leak in.
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    std::locale previous = std::locale::global(std::locale(std::locale::classic(), new Comma));
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.UTF-8"})
        if (std::setlocale(LC_NUMERIC, name)) break;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.microyuan);
        EXPECT_EQ((SivoAccount::Me{"a@b.c", c.microyuan}.balanceDisplay()), c.shown);
    }
    std::setlocale(LC_NUMERIC, "C");
    std::locale::global(previous);
}

}  // namespace
}  // namespace sivo
