#include <gtest/gtest.h>

#include <fstream>

#include "core/prefs/DebugTrace.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "platform/ipc/GlobalDefaults.h"
#include "platform/ui/WindowServer.h"
#include "shell/chrome/SystemAppearance.h"
#include "testing/ime/ImeHarness.h"

namespace sivo {
namespace {

TEST(SystemAppearance, ReadsTheGlobalStyleExactly) {
    testing::ScratchHome home;
    EXPECT_EQ(SystemAppearance::system(), Appearance::light) << "no domain at all";
    struct Case {
        const char* name;
        std::function<void()> set;
        Appearance expected;
    };
    const Case cases[] = {
        {"Dark", [] { GlobalDefaults::setString("AppleInterfaceStyle", "Dark"); }, Appearance::dark},
        {"dark in lower case", [] { GlobalDefaults::setString("AppleInterfaceStyle", "dark"); }, Appearance::light},
        {"a number", [] { GlobalDefaults::setInteger("AppleInterfaceStyle", 1); }, Appearance::light},
        {"the key removed", [] { GlobalDefaults::remove("AppleInterfaceStyle"); }, Appearance::light},
        {"Light", [] { GlobalDefaults::setString("AppleInterfaceStyle", "Light"); }, Appearance::light},
    };
    for (const auto& c : cases) {
        c.set();
        EXPECT_EQ(SystemAppearance::system(), c.expected) << c.name;
    }
}

TEST(SystemAppearance, AnAnnouncementRepinsTheAppearanceWithOneDebugLine) {
    testing::ScratchHome home;
    std::filesystem::create_directories(home.path() / "Library" / "Sivo");
    ManualMainLoop loop;
    ScopedMainLoop scope(loop);
    auto center = std::make_shared<LocalNotificationCenter>(loop);
    DistributedNotificationCenter::setShared(center);
    WindowServer::shared().reset();

    SystemAppearance::receiver().startObserving();
    SystemAppearance::apply();
    EXPECT_EQ(WindowServer::shared().appearance(), Appearance::light);

    GlobalDefaults::setString("AppleInterfaceStyle", "Dark");
    center->post(SystemAppearance::kNotification);
    loop.runUntilIdle();
    EXPECT_EQ(WindowServer::shared().appearance(), Appearance::dark);

    std::ifstream log(DebugTrace::url());
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) lines.push_back(line.substr(line.find(' ', 6) + 1));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "外观 系统=NSAppearanceNameAqua 进程=NSAppearanceNameAqua → 钉 NSAppearanceNameAqua");
    EXPECT_EQ(lines[1], "外观 系统=NSAppearanceNameDarkAqua 进程=NSAppearanceNameAqua → 钉 NSAppearanceNameDarkAqua");
    DistributedNotificationCenter::setShared(nullptr);
}

}  // namespace
}  // namespace sivo
