#include "shell/preview/SettingsPreviewScenes.h"

#include <stdlib.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "platform/base/Dates.h"
#include "platform/base/MainLoop.h"
#include "platform/graphics/CairoCanvas.h"
#include "platform/graphics/RecordingCanvas.h"
#include "platform/ui/HostingView.h"
#include "shell/settings/SettingsView.h"
#include "testing/doubles/TempFolder.h"

namespace sivo {

namespace {

// A quarter past five in the afternoon, local time, on a fixed day.
SystemTime sceneNow() { return *dates::parseLocal("2025-03-03 17:15", "yyyy-MM-dd HH:mm"); }

std::vector<VoiceHistoryEntry> sampleHistory() {
    const SystemTime now = sceneNow();
    using std::chrono::minutes;
    return {
        {now - minutes(12), "明天上午十点在三楼会议室开周会，记得带上季度报表。"},
        {now - minutes(8 * 60 + 10), "好的，我晚点把方案发给你。"},
        {now - minutes(17 * 60 + 16), "把这段话翻译成英文：我们下周三之前完成第一版。\n第二版等反馈之后再排期。"},
        {now - minutes(48 * 60 + 35), "Sivo 的语音输入会把口头的停顿和重复去掉。"},
        {now - minutes(20 * 24 * 60), "记一下：周五前提交报销单。"},
    };
}

}  // namespace

std::vector<std::string> SettingsPreviewScenes::names() {
    return {"settings-hero-light",         "settings-hero-dark",         "settings-history",
            "settings-account-signed-out", "settings-account-signed-in", "settings-learn"};
}

Result<nlohmann::json> SettingsPreviewScenes::render(const std::string& name, const std::filesystem::path& png) {
    const auto known = names();
    if (std::find(known.begin(), known.end(), name) == known.end()) return Error{"render", 1, "未知的场景：" + name};
    // The account section reads the sign-in of the home folder: a scene has none of
    // its own, and reaches no gateway.
    testing::TempFolder home;
    const char* previousHome = std::getenv("HOME");
    const std::optional<std::string> savedHome = previousHome ? std::optional<std::string>(previousHome) : std::nullopt;
    ::setenv("HOME", home.path().c_str(), 1);
    struct RestoreHome {
        const std::optional<std::string>& saved;
        ~RestoreHome() {
            if (saved)
                ::setenv("HOME", saved->c_str(), 1);
            else
                ::unsetenv("HOME");
        }
    } restore{savedHome};
    ManualMainLoop loop;
    ScopedMainLoop scoped(loop);
    Clock::setCurrent(std::make_shared<FixedClock>(sceneNow()));
    const Appearance appearance = name == "settings-hero-dark" ? Appearance::dark : Appearance::light;

    SettingsActions actions;
    actions.loadVoiceHistory = [] { return sampleHistory(); };
    SettingsView view(actions);
    ui::HostingView host;
    view.setInvalidation([&host] { host.rebuild(); });
    host.setRootBuilder([&view] { return view.body(); });
    const Size size{view.theme().windowWidth, view.theme().defaultHeight};
    host.setFrameSize(size);
    if (name == "settings-history") view.select(SettingsSection::history);
    if (name.starts_with("settings-account")) {
        view.accountEmail = "lin@example.com";
        view.select(SettingsSection::account);
        AccountSection& account = *view.accountSection();
        if (name == "settings-account-signed-in") {
            account.tokenPresent = true;
            account.me = SivoAccount::Me{"lin@example.com", 1234567};
        } else {
            account.codeRequested = true;
            account.cooldown = 42;
            account.status = "验证码已发送至 lin@example.com。";
        }
        host.rebuild();
    }
    if (name == "settings-learn") {
        view.habitRows = {{Uuid::random(), "「然后那个」是口癖，直接删"}, {Uuid::random(), "数字一律用阿拉伯数字"}};
        view.lexiconRows = {{Uuid::random(), "Sivo", "sivo", "产品名"}, {Uuid::random(), "鹿鸣", "luming", ""}};
        view.snippetRows = {{Uuid::random(), "sjh", "13800000000"}, {Uuid::random(), "dz", "上海市\\n徐汇区"}};
        view.select(SettingsSection::learn);
    }
    loop.advance(2.0);  // past every spring

    CairoCanvas pixels(size, 2, appearance);
    RecordingCanvas recording(appearance);
    host.draw(pixels);
    host.draw(recording);
    Clock::setCurrent(nullptr);
    if (auto written = pixels.writePng(png); !written) return written.error();
    nlohmann::json j;
    j["png"] = png.string();
    j["appearance"] = appearance == Appearance::dark ? "dark" : "light";
    j["layout"] = host.layoutDump();
    j["displayList"] = recording.displayList();
    return j;
}

}  // namespace sivo
