#include "shell/settings/AccountSection.h"

#include <limits>

#include "cloud/AccountTokenStore.h"
#include "platform/base/Paths.h"
#include "platform/base/Text.h"
#include "platform/ipc/Bundle.h"
#include "platform/ipc/Workspace.h"
#include "platform/ui/ViewKit.h"
#include "shell/ports/MeetingArchive.h"
#include "shell/settings/SectionPage.h"

namespace sivo {

using namespace ui;

namespace {

constexpr double kEmailWidth = 260;
constexpr double kCodeWidth = 160;

// The fields take their whole width (at most this much) in the page's rows.
FrameSpec fieldWidth(double width) { return FrameSpec::fixed(width, std::nullopt); }

}  // namespace

template <class F>
auto AccountSection::guarded(F f) {
    std::weak_ptr<AccountSection*> weak = self_;
    return [weak, f = std::move(f)](auto&&... args) mutable {
        if (auto self = weak.lock()) f(**self, std::forward<decltype(args)>(args)...);
    };
}

AccountSection::AccountSection(std::string& email, std::string& code, ChatCompletions::Provider& llmProvider,
                               const SettingsActions& actions)
    : email_(email),
      code_(code),
      llmProvider_(llmProvider),
      actions_(actions),
      self_(std::make_shared<AccountSection*>(this)) {
    ticker_.start([this] { tick(); });
}

AccountSection::~AccountSection() = default;

std::string AccountSection::subtitle(const std::string& host) {
    return "登录 Sivo 账号后，语音与翻译内容经 " + host +
           " 计量中转、按用量扣额度、不留存内容；未登录时不会发起云端请求。";
}

std::string AccountSection::version() { return Bundle::main().infoString("CFBundleShortVersionString").value_or("?"); }

void AccountSection::changed() {
    if (invalidate_) invalidate_();
}

void AccountSection::tick() {
    if (cooldown <= 0) return;
    --cooldown;
    changed();
}

std::string AccountSection::sendCodeTitle() const {
    if (cooldown < 1) return "发送验证码";
    return "重新发送（" + std::to_string(cooldown) + "s）";
}

void AccountSection::refreshOnAppear() {
    tokenPresent = AccountTokenStore::read().has_value();
    if (tokenPresent) loadMe();
    changed();
}

void AccountSection::requestCode() {
    const std::string email = text::trimWhitespace(email_);
    if (email.empty()) return;
    sending = true;
    status.clear();
    changed();
    SivoAccount::requestCode(email, {}, guarded([email](AccountSection& s, Result<void> sent) {
                                 if (sent) {
                                     s.codeRequested = true;
                                     s.cooldown = kCooldownSeconds;
                                     s.status = "验证码已发送至 " + email + "。";
                                 } else {
                                     s.status = sent.error().message;
                                 }
                                 s.sending = false;
                                 s.changed();
                             }));
}

void AccountSection::login() {
    const std::string email = text::trimWhitespace(email_), code = text::trimWhitespace(code_);
    if (code.empty()) return;
    loggingIn = true;
    status.clear();
    changed();
    SivoAccount::login(email, code, {}, guarded([](AccountSection& s, Result<void> signedIn) {
                           if (!signedIn) {
                               s.status = signedIn.error().message;
                               s.loggingIn = false;
                               s.changed();
                               return;
                           }
                           s.tokenPresent = true;
                           s.codeRequested = false;
                           s.code_.clear();
                           s.cooldown = 0;
                           s.changed();
                           s.loadMe([&s] {
                               // Meetings parked for want of a sign-in move on now.
                               MeetingArchive::shared().resumePending();
                               s.loggingIn = false;
                               s.changed();
                           });
                       }));
}

void AccountSection::loadMe(std::function<void()> done) {
    const auto token = AccountTokenStore::read();
    if (!token) {
        // Nothing stored is the same as a token the gateway refused.
        tokenPresent = false;
        me.reset();
        status = kExpired;
        changed();
        if (done) done();
        return;
    }
    SivoAccount::me(*token, {}, guarded([token = *token, done](AccountSection& s, Result<SivoAccount::Me> answer) {
        auto finish = [&] {
            s.changed();
            if (done) done();
        };
        // The user signed in again or out meanwhile: this answer is about
        // a token that is no longer the account's.
        if (AccountTokenStore::read() != token) return finish();
        if (answer) {
            s.me = *answer;
        } else if (auto error = SivoAccount::AccountError::from(answer.error()); error && error->isUnauthorized()) {
            // The refused token is still the stored one: sign it out at the gateway too.
            SivoAccount::logout({}, s.guarded([done](AccountSection& s, Result<void>) {
                                    s.tokenPresent = AccountTokenStore::read().has_value();
                                    if (!s.tokenPresent) {
                                        s.me.reset();
                                        s.status = kExpired;
                                    }
                                    s.changed();
                                    if (done) done();
                                }));
            return;
        } else {
            s.status = answer.error().message;
        }
        finish();
    }));
}

void AccountSection::logout() {
    loggingOut = true;
    changed();
    SivoAccount::logout({}, guarded([](AccountSection& s, Result<void>) {
                            s.tokenPresent = false;
                            s.me.reset();
                            s.code_.clear();
                            s.codeRequested = false;
                            s.status.clear();
                            s.loggingOut = false;
                            s.changed();
                        }));
}

void AccountSection::chooseProvider(ChatCompletions::Provider provider) {
    if (provider == llmProvider_) return;
    llmProvider_ = provider;
    if (actions_.setLLMProvider) {
        if (auto stored = actions_.setLLMProvider(provider); !stored) {
            status = SettingsActions::saveFailedMessage(stored.error());
            llmProvider_ = ChatCompletions::provider();
        }
    }
    changed();
}

void AccountSection::redeploy() {
    if (actions_.redeploy) status = actions_.redeploy();
    changed();
}

ViewPtr AccountSection::body(const SettingsTheme& theme) {
    const Font callout = Font::system(12);
    auto caption = [&](const std::string& s) { return ui::text(s, theme.captionFont, Color::secondary()); };
    auto fillRow = [](std::vector<ViewPtr> items, double spacing) {
        FrameSpec fill;
        fill.maxWidth = std::numeric_limits<double>::infinity();
        return frame(hstack(std::move(items), VAlign::center, spacing), fill);
    };
    std::vector<ViewPtr> account;
    if (tokenPresent) {
        auto infoRow = [&](const std::string& label, const std::string& value) {
            return fillRow({caption(label), spacer(), ui::text(value, callout, Color::primary())}, 10);
        };
        account.push_back(GroupLabel{"账号", "", nullptr}.body(theme));
        account.push_back(infoRow("邮箱", me ? me->email : "…"));
        account.push_back(infoRow("余额", me ? me->balanceDisplay() : "…"));
        account.push_back(
            padding(fillRow({spacer(), button(
                                           "退出登录", [this] { logout(); }, ButtonStyle::bordered, loggingOut)},
                            8),
                    EdgeInsets{2, 0, 0, 0}));
    } else {
        account.push_back(GroupLabel{"登录", "邮箱验证码登录，未注册即自动注册。", nullptr}.body(theme));
        auto bound = [this](std::string& value) {
            return [this, &value](const std::string& typed) {
                value = typed;
                changed();
            };
        };
        account.push_back(hstack(
            {frame(textField(email_, "邮箱", bound(email_), TextFieldStyle::roundedBorder), fieldWidth(kEmailWidth)),
             button(
                 sendCodeTitle(), [this] { requestCode(); }, ButtonStyle::plain,
                 email_.empty() || sending || cooldown > 0)},
            VAlign::center, 8));
        if (codeRequested || !code_.empty())
            account.push_back(
                hstack({frame(textField(code_, "6 位验证码", bound(code_), TextFieldStyle::roundedBorder),
                              fieldWidth(kCodeWidth)),
                        button(
                            "登录", [this] { login(); }, ButtonStyle::borderedProminent, code_.empty() || loggingIn)},
                       VAlign::center, 8));
    }

    std::vector<std::string> labels;
    int selected = 0;
    const auto providers = ChatCompletions::allCases();
    for (std::size_t i = 0; i < providers.size(); ++i) {
        labels.push_back(ChatCompletions::title(providers[i]));
        if (providers[i] == llmProvider_) selected = int(i);
    }
    ViewPtr model = vstack(
        {GroupLabel{"定稿模型", "语音定稿、翻译、会议纪要、纠错学习共用，只选择网关转发的模型。", nullptr}.body(theme),
         segmentedPicker(labels, selected, [this, providers](int i) { chooseProvider(providers[i]); })},
        HAlign::leading, 6);

    auto dataRow = [&](const std::string& left, ViewPtr right) {
        return fillRow({caption(left), spacer(), right}, 10);
    };
    ViewPtr data =
        vstack({GroupLabel{"数据与关于", "", nullptr}.body(theme),
                dataRow("词库、偏好与历史都在 ~/Library/Sivo", button("打开数据文件夹",
                                                                      [] {
                                                                          std::error_code ignored;
                                                                          Workspace::shared().open(
                                                                              paths::ensureDataFolder(ignored));
                                                                      })),
                dataRow("手编过词库 / 短语文件后，让打字侧立即生效", button("重新部署", [this] { redeploy(); })),
                dataRow("版本", caption(version()))},
               HAlign::leading, 6);

    ViewPtr content =
        vstack({vstack(std::move(account), HAlign::leading, 8), model, data}, HAlign::leading, theme.contentSpacing);
    ViewPtr footer = hstack({caption(status.empty() ? " " : status), spacer()}, VAlign::center, 8);
    return SectionPage{subtitle(SivoAccount::gatewayHost()), content, footer}.body(theme);
}

}  // namespace sivo
