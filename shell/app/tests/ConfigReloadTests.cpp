#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/prefs/PreferencesStore.h"
#include "shell/enginehost/EngineHost.h"
#include "shell/enginehost/RimeConfigSyncReceiver.h"
#include "shell/input/SivoInputController.h"
#include "testing/ime/ImeHarness.h"

namespace sivo {
namespace {

using namespace std::chrono_literals;

// The engine dates its sources in whole seconds, so this runs in real time: the
// loop's clock moves with it until every refresh and deployment is over.
void settle(testing::ImeHarness& ime) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i) {
        ime.loop.advance(0.05);
        std::this_thread::sleep_for(50ms);
        auto* engine = EngineHost::shared().engine();
        const bool quietOver = std::chrono::steady_clock::now() - start >
                               std::chrono::duration<double>(RimeConfigSyncReceiver::kQuietSeconds + 0.1);
        if (quietOver && !EngineHost::shared().isRefreshWaiting() && engine && !engine->isDeploying()) break;
    }
    testing::ImeHarness::waitForDeployment();
    ime.loop.runUntilIdle();
}

std::size_t candidatesOnAPage(testing::ImeHarness& ime) {
    ime.key(53, "\x1b");
    ime.type("shi");
    auto controller = std::dynamic_pointer_cast<SivoInputController>(ime.session->controller());
    auto snapshot = controller->ensureSession()->snapshot();
    return snapshot ? snapshot->candidates.size() : 0;
}

void setPageSize(testing::ImeHarness& ime, const char* size) {
    ASSERT_TRUE(PreferencesStore().set("sivo.keyboard.candidatePageSize", size));
    ime.notifications->post("com.tolm.sivo.rimeConfigDidChange");
    ime.loop.runUntilIdle();
}

// Two page sizes half a second apart: the second is deployed too.
TEST(ConfigReload, TwoChangesWithinASecondBothTakeEffect) {
    testing::ImeHarness ime;
    RimeConfigSyncReceiver::shared().startObserving();
    setPageSize(ime, "7");
    settle(ime);
    EXPECT_EQ(candidatesOnAPage(ime), 7u);
    std::this_thread::sleep_for(500ms);
    setPageSize(ime, "8");
    settle(ime);
    EXPECT_EQ(candidatesOnAPage(ime), 8u);
}

}  // namespace
}  // namespace sivo
