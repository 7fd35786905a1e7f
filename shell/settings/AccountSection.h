#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cloud/ChatCompletions.h"
#include "cloud/SivoAccount.h"
#include "platform/base/RepeatingTimer.h"
#include "platform/ui/View.h"
#include "shell/settings/SettingsActions.h"
#include "shell/settings/SettingsTheme.h"

namespace sivo {

// The settings window's account section: sign-in with an e-mail code, the signed-in
// e-mail and balance, sign-out, the language-model provider and the data tools.
// The e-mail, the code and the provider are the window's (the settings view's);
// the rest lives as long as this section, which the settings view makes anew each
// time the section becomes the active one. Gateway calls complete on the main loop.
class AccountSection {
public:
    AccountSection(std::string& email, std::string& code, ChatCompletions::Provider& llmProvider,
                   const SettingsActions& actions);
    ~AccountSection();
    AccountSection(const AccountSection&) = delete;
    AccountSection& operator=(const AccountSection&) = delete;

    ui::ViewPtr body(const SettingsTheme& theme = SettingsTheme());
    void setInvalidation(std::function<void()> invalidate) { invalidate_ = std::move(invalidate); }

    // The section was put on screen: is a token stored, and what does the account say.
    void refreshOnAppear();
    std::string sendCodeTitle() const;
    void requestCode();
    void login();
    void logout();
    // Queries the account with the stored token; `done` runs after the answer was
    // taken in (or ignored because the token changed meanwhile).
    void loadMe(std::function<void()> done = nullptr);
    void chooseProvider(ChatCompletions::Provider provider);
    void redeploy();
    // The short version of the program, "?" without one.
    static std::string version();

    bool tokenPresent = false;
    std::optional<SivoAccount::Me> me;
    std::string status;
    bool codeRequested = false;
    int cooldown = 0;
    bool sending = false;
    bool loggingIn = false;
    bool loggingOut = false;

    static constexpr int kCooldownSeconds = 60;
    static constexpr const char* kExpired = "登录已失效，请重新登录。";
    static std::string subtitle(const std::string& host);

private:
    void changed();
    void tick();
    // Runs `f` on this section if it still exists when a call completes.
    template <class F>
    auto guarded(F f);

    std::string& email_;
    std::string& code_;
    ChatCompletions::Provider& llmProvider_;
    const SettingsActions& actions_;
    std::function<void()> invalidate_;
    RepeatingTimer ticker_{1.0};
    std::shared_ptr<AccountSection*> self_;
};

}  // namespace sivo
