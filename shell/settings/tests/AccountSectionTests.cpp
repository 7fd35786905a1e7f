#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cloud/AccountTokenStore.h"
#include "platform/ui/ViewKit.h"
#include "shell/meeting/CloudMeetingProcessingQueue.h"
#include "shell/meeting/MeetingFolderArchive.h"
#include "shell/meeting/MeetingManifestStore.h"
#include "shell/settings/AccountSection.h"
#include "support/SettingsTestHome.h"
#include "testing/gateway/TestGateway.h"
#include "testing/meetings/SampleMeetingFolders.h"

namespace sivo {
namespace {

using Provider = ChatCompletions::Provider;

// The account section on the real sign-in files against sivo-test-gateway on
// loopback; the 1 s ticker runs in virtual time, the gateway's answers in real time.
class AccountSectionTest : public ::testing::Test {
protected:
    testing::SettingsTestHome home;
    testing::TestGateway gateway;
    std::shared_ptr<testing::RecordingMeetingArchive> archive = std::make_shared<testing::RecordingMeetingArchive>();
    std::string email, code;
    Provider provider = Provider::deepSeek;
    SettingsActions actions;
    std::vector<Provider> stored;
    std::optional<Error> storeFailure;
    ui::HostingView host;
    std::unique_ptr<AccountSection> section;

    void SetUp() override {
        ASSERT_TRUE(gateway.running());
        gateway.useAsGateway();
        MeetingArchive::setShared(archive);
        actions.setLLMProvider = [this](Provider p) -> Result<void> {
            if (storeFailure) return *storeFailure;
            stored.push_back(p);
            return PreferencesStore().set("sivo.voice.llmProvider", ChatCompletions::rawValue(p));
        };
        actions.redeploy = [] { return std::string(SettingsActions::kRedeployed); };
    }
    void show() {
        section = std::make_unique<AccountSection>(email, code, provider, actions);
        section->setInvalidation([this] { host.rebuild(); });
        host.setRootBuilder([this] { return section->body(); });
        host.setFrameSize({620, 448});
        section->refreshOnAppear();
    }
    bool settle(const std::function<bool()>& done, double seconds = 20) { return home.loop.runUntil(done, seconds); }
    // Lets answers already on their way arrive.
    void pump(double seconds) {
        home.loop.runUntil([] { return false; }, seconds);
    }
    const ui::ButtonView* button(const std::string& title) {
        for (const ui::View* v : host.rootView()->findAll("button"))
            if (auto b = static_cast<const ui::ButtonView*>(v); b->title() == title) return b;
        return nullptr;
    }
    void press(const ui::View* v) {
        ASSERT_TRUE(v);
        const Point p{v->frame().midX(), v->frame().midY()};
        host.handle(ui::Event::mouse(ui::Event::Type::leftMouseDown, p));
        host.handle(ui::Event::mouse(ui::Event::Type::leftMouseUp, p));
    }
    bool shows(const std::string& s) {
        std::vector<std::string> texts;
        host.rootView()->collectTexts(texts);
        return std::find(texts.begin(), texts.end(), s) != texts.end();
    }
    bool hasField(const std::string& placeholder) {
        for (const ui::View* v : host.rootView()->findAll("textField"))
            if (static_cast<const ui::TextFieldView*>(v)->placeholder() == placeholder) return true;
        return false;
    }
    void storeToken(const std::string& token) { ASSERT_TRUE(AccountTokenStore::write(token)); }
    // The tokens the gateway was asked to sign out, oldest first.
    std::vector<std::string> logoutsSent() {
        std::vector<std::string> sent;
        for (const auto& r : gateway.requests())
            if (r["path"] == "/v1/auth/logout") sent.push_back(r["headers"].value("Authorization", ""));
        return sent;
    }
};

TEST_F(AccountSectionTest, ACodeRequestCountsDownOnceASecondAndShowsTheCodeRow) {
    show();
    EXPECT_TRUE(shows(AccountSection::subtitle("127.0.0.1")));
    EXPECT_FALSE(hasField("6 位验证码"));
    EXPECT_TRUE(button("发送验证码")->isDisabled()) << "no e-mail yet";
    // Spaces only: the button is enabled but does nothing.
    email = "   ";
    host.rebuild();
    press(button("发送验证码"));
    EXPECT_FALSE(section->sending);
    EXPECT_TRUE(gateway.requests().empty());

    email = " a@b.c\t";
    host.rebuild();
    press(button("发送验证码"));
    EXPECT_TRUE(section->sending);
    EXPECT_TRUE(button("发送验证码")->isDisabled()) << "locked while it runs";
    ASSERT_TRUE(settle([&] { return !section->sending; }));
    EXPECT_EQ(section->status, "验证码已发送至 a@b.c。");
    EXPECT_EQ(gateway.codeFor("a@b.c").size(), 6u);
    EXPECT_TRUE(hasField("6 位验证码"));
    for (int left = 60; left >= 1; --left) {
        const std::string title = "重新发送（" + std::to_string(left) + "s）";
        ASSERT_TRUE(button(title)) << left;
        EXPECT_TRUE(button(title)->isDisabled());
        home.loop.advance(1);
    }
    ASSERT_TRUE(button("发送验证码"));
    EXPECT_FALSE(button("发送验证码")->isDisabled());

    // A failure keeps the title and shows the gateway's text.
    gateway.addFault(
        {{"method", "POST"}, {"path", "/v1/auth/code"}, {"status", 429}, {"body", R"({"error":"请求过于频繁"})"}});
    press(button("发送验证码"));
    ASSERT_TRUE(settle([&] { return !section->sending; }));
    EXPECT_EQ(section->status, "请求过于频繁");
    EXPECT_FALSE(button("发送验证码")->isDisabled());
    EXPECT_TRUE(shows("请求过于频繁"));
}

TEST_F(AccountSectionTest, SignInSwitchesAtOnceThenShowsTheBalanceAndResumesParkedMeetings) {
    gateway.signIn("a@b.c", 1234567);
    email = "a@b.c";
    show();
    press(button("发送验证码"));
    ASSERT_TRUE(settle([&] { return !section->sending; }));
    // The query after the sign-in is held, so the switch shows before it.
    gateway.addFault({{"method", "GET"}, {"path", "/v1/me"}, {"action", "delay"}, {"delay_ms", 800}});
    code = gateway.codeFor("a@b.c");
    host.rebuild();
    press(button("登录"));
    ASSERT_TRUE(settle([&] { return section->tokenPresent; }));
    EXPECT_TRUE(section->loggingIn);
    EXPECT_TRUE(shows("…"));
    EXPECT_EQ(code, "");
    EXPECT_FALSE(section->codeRequested);
    EXPECT_EQ(section->cooldown, 0);
    EXPECT_TRUE(archive->calls.empty()) << "the queue resumes after the query";
    ASSERT_TRUE(settle([&] { return !section->loggingIn; }));
    ASSERT_TRUE(section->me);
    EXPECT_TRUE(shows("¥1.23"));
    EXPECT_TRUE(shows("a@b.c"));
    EXPECT_EQ(archive->calls, std::vector<std::string>{"resumePending"});
    EXPECT_TRUE(AccountTokenStore::read());

    // Signing out keeps the e-mail, empties the code and locks the button meanwhile.
    code = "123";
    host.rebuild();
    gateway.addFault({{"method", "POST"}, {"path", "/v1/auth/logout"}, {"action", "delay"}, {"delay_ms", 300}});
    press(button("退出登录"));
    EXPECT_TRUE(button("退出登录")->isDisabled());
    ASSERT_TRUE(settle([&] { return !section->loggingOut; }));
    EXPECT_FALSE(section->tokenPresent);
    EXPECT_EQ(email, "a@b.c");
    EXPECT_EQ(code, "");
    EXPECT_FALSE(AccountTokenStore::read());
    EXPECT_TRUE(button("发送验证码"));
}

TEST_F(AccountSectionTest, AfterASignInTheProcessingQueueTakesUpAMeetingParkedForIt) {
    testing::SampleMeetingFolders::Sample sample;
    sample.phase = MeetingProcessingPhase::waitingForLogin;
    const auto folder = testing::SampleMeetingFolders::write(home.dataFolder() / "Meetings", sample);
    auto queue = std::make_shared<CloudMeetingProcessingQueue>();
    MeetingProcessingQueue::setShared(queue);
    MeetingArchive::setShared(std::make_shared<MeetingFolderArchive>());
    auto phase = [&] {
        auto manifest = MeetingManifestStore::load(folder);
        return manifest && manifest->processing ? std::optional(manifest->processing->phase) : std::nullopt;
    };
    ASSERT_EQ(phase(), MeetingProcessingPhase::waitingForLogin);
    email = "a@b.c";
    show();
    gateway.post("/v1/auth/code", {{"email", "a@b.c"}});
    code = gateway.codeFor("a@b.c");
    section->login();
    ASSERT_TRUE(settle([&] { return !section->loggingIn; }));
    ASSERT_TRUE(section->tokenPresent);
    EXPECT_TRUE(settle([&] { return phase() != MeetingProcessingPhase::waitingForLogin; }))
        << "the parked meeting moved on";
    section.reset();
    MeetingArchive::setShared(nullptr);
    MeetingProcessingQueue::setShared(nullptr);
}

TEST_F(AccountSectionTest, AWrongCodeOrAnEmptiedEmailShowsTheGatewaysText) {
    show();
    code = "000000";  // typed without a request: the row shows
    host.rebuild();
    EXPECT_TRUE(hasField("6 位验证码"));
    press(button("登录"));
    ASSERT_TRUE(settle([&] { return !section->loggingIn; }));
    EXPECT_FALSE(section->status.empty());
    EXPECT_FALSE(section->tokenPresent);
    const auto seen = gateway.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(seen[0]["body"].get<std::string>())["email"], "") << "sent as it is";
}

TEST_F(AccountSectionTest, OnAppearingA401SignsOutAndAnUnreachableGatewayKeepsTheAccountGroup) {
    storeToken("expired-token");
    show();
    ASSERT_TRUE(settle([&] { return !section->tokenPresent; }));
    EXPECT_EQ(section->status, AccountSection::kExpired);
    EXPECT_FALSE(std::filesystem::exists(AccountTokenStore::tokenURL()));
    EXPECT_TRUE(shows(AccountSection::kExpired));
    EXPECT_EQ(logoutsSent(), std::vector<std::string>{"Bearer expired-token"}) << "the gateway is told too";

    storeToken("any-token");
    ::setenv("SIVO_GATEWAY_BASE", "http://127.0.0.1:1/", 1);  // nothing listens there
    show();
    ASSERT_TRUE(settle([&] { return !section->status.empty(); }));
    EXPECT_TRUE(section->tokenPresent);
    EXPECT_NE(section->status, AccountSection::kExpired);
    EXPECT_TRUE(shows("…"));
    EXPECT_TRUE(button("退出登录"));
    EXPECT_EQ(AccountTokenStore::read(), "any-token");
}

// A query sent with an old token may answer 401 after the user signed in again;
// only an answer about the token still stored may drop it.
TEST_F(AccountSectionTest, AStale401NeverDropsTheTokenOfANewerSignIn) {
    gateway.signIn("a@b.c", 1234567);
    struct Order {
        const char* name;
        nlohmann::json faults;
        std::vector<std::string> signedOut;  // at the gateway
    };
    const Order orders[] = {
        // The old query's 401 comes after the new sign-in has stored its token.
        {"401 last", nlohmann::json::array({{{"method", "GET"},
                                             {"path", "/v1/me"},
                                             {"status", 401},
                                             {"body", R"({"error":"invalid token"})"},
                                             {"delay_ms", 1500}}}),
         {}},
        // The 401 comes first, while the sign-in is still on its way.
        {"401 first", nlohmann::json::array(
                          {{{"method", "POST"}, {"path", "/v1/auth/login"}, {"action", "delay"}, {"delay_ms", 1500}}}),
         {"Bearer old-token"}},
    };
    for (const Order& order : orders) {
        SCOPED_TRACE(order.name);
        gateway.post("/test/faults", order.faults);
        gateway.clearRequests();
        storeToken("old-token");
        email = "a@b.c";
        show();  // the query with the old token is on its way
        gateway.post("/v1/auth/code", {{"email", "a@b.c"}});
        code = gateway.codeFor("a@b.c");
        section->login();
        ASSERT_TRUE(settle([&] { return !section->loggingIn; }));
        pump(2.0);  // whatever is still on its way arrives
        const auto token = AccountTokenStore::read();
        ASSERT_TRUE(token);
        EXPECT_NE(*token, "old-token");
        EXPECT_TRUE(section->tokenPresent);
        ASSERT_TRUE(section->me);
        EXPECT_EQ(section->me->email, "a@b.c");
        EXPECT_EQ(gateway.get("/test/accounts?email=a%40b.c")["tokens"].get<int>() >= 1, true);
        EXPECT_EQ(logoutsSent(), order.signedOut);
        gateway.remove("/test/faults");
    }
}

TEST_F(AccountSectionTest, TheProviderIsStoredOnlyOnAChangeAndAFailedStoreShowsTheStoredOne) {
    show();
    EXPECT_TRUE(stored.empty()) << "showing stores nothing";
    auto picker = [&] {
        return static_cast<const ui::SegmentedPickerView*>(host.rootView()->findAll("segmentedPicker")[0]);
    };
    EXPECT_EQ(picker()->labels(), (std::vector<std::string>{"DeepSeek", "小米 MiMo"}));
    const Rect mimo = picker()->segmentRect(1), deepSeek = picker()->segmentRect(0);
    host.handle(ui::Event::mouse(ui::Event::Type::leftMouseDown, {mimo.midX(), mimo.midY()}));
    host.handle(ui::Event::mouse(ui::Event::Type::leftMouseUp, {mimo.midX(), mimo.midY()}));
    EXPECT_EQ(stored, std::vector<Provider>{Provider::mimo});
    EXPECT_EQ(provider, Provider::mimo);
    storeFailure = Error{"prefs", 5, "磁盘已满"};
    host.handle(ui::Event::mouse(ui::Event::Type::leftMouseDown, {deepSeek.midX(), deepSeek.midY()}));
    host.handle(ui::Event::mouse(ui::Event::Type::leftMouseUp, {deepSeek.midX(), deepSeek.midY()}));
    EXPECT_EQ(section->status, "保存失败：磁盘已满");
    EXPECT_EQ(provider, Provider::mimo);
    EXPECT_EQ(picker()->selected(), 1);
    EXPECT_EQ(stored.size(), 1u);

    press(button("重新部署"));
    EXPECT_EQ(section->status, SettingsActions::kRedeployed);
    EXPECT_TRUE(shows(AccountSection::version()));
}

}  // namespace
}  // namespace sivo
