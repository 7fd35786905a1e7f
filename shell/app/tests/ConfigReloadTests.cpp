#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/prefs/PreferencesStore.h"
#include "shell/enginehost/EngineHost.h"
#include "shell/input/SivoInputController.h"
#include "testing/ime/ImeHarness.h"

namespace sivo {
namespace {

using namespace std::chrono_literals;

std::size_t candidatesOnAPage(testing::ImeHarness& ime) {
    ime.key(53, "\x1b");
    ime.type("shi");
    auto controller = std::dynamic_pointer_cast<SivoInputController>(ime.session->controller());
    auto snapshot = controller->ensureSession()->snapshot();
    return snapshot ? snapshot->candidates.size() : 0;
}

// A change of page size as the settings program makes it: the preference, then the
// engine data refresh (what the configuration notification runs), then the
// deployment, waited for in real time: the engine dates its sources by the clock.
void setPageSize(testing::ImeHarness& ime, const char* size) {
    ASSERT_TRUE(PreferencesStore().set("sivo.keyboard.candidatePageSize", size));
    EngineHost::shared().refreshEngineData();
    for (int i = 0; i < 50 && EngineHost::shared().engine()->isDeploying(); ++i) {
        std::this_thread::sleep_for(20ms);
        ime.loop.advance(0.1);
    }
    testing::ImeHarness::waitForDeployment();
    ime.loop.runUntilIdle();
}

// Each change comes right after the previous one was deployed, within the second in
// which that deployment ended: every one of them is deployed too.
TEST(ConfigReload, ChangesWithinASecondOfTheLastBuildTakeEffect) {
    testing::ImeHarness ime;
    for (const char* size : {"7", "8", "5", "8"}) {
        setPageSize(ime, size);
        EXPECT_EQ(candidatesOnAPage(ime), static_cast<std::size_t>(size[0] - '0')) << size;
    }
}

}  // namespace
}  // namespace sivo
