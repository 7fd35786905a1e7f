// The input method with its real desktop services, end to end: Sivo serving a private
// IBus daemon on a private X server, the GTK 4 application beside it on the session's
// accessibility bus, translations from the test gateway.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cloud/AccountTokenStore.h"
#include "testing/gateway/TestGateway.h"
#include "testing/ibus/IBusDesktop.h"

namespace sivo {
namespace {

namespace fs = std::filesystem;
using testing::IBusDesktop;

class IBusSelectionTranslation : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gateway.running());
        // The daemon passes its environment on to the program it starts.
        gateway.useAsGateway();
        setenv("SIVO_IBUS_TEXT_APP", SIVO_BINARY_DIR "/testing/ibus/ibus-text-app", 1);
        desktop = std::make_unique<IBusDesktop>(
            std::vector<fs::path>{SIVO_BINARY_DIR "/share/ibus/component/sivo.xml"});
        ASSERT_EQ(desktop->failure(), "");
        ASSERT_TRUE(AccountTokenStore::write(gateway.signIn("desktop@example.com")));
        ASSERT_TRUE(desktop->selectEngine("sivo"));
        ASSERT_TRUE(desktop->startApp());
        ASSERT_TRUE(desktop->waitForEngine()) << "the engine never answered the application's keys";
    }

    testing::TestGateway gateway;
    std::unique_ptr<IBusDesktop> desktop;
};

// A word selected with the keyboard and a double tap of the translate key (right
// Super, the default): the gateway's translation takes the selection's place.
TEST_F(IBusSelectionTranslation, ADoubleTapOfTheTranslateKeyReplacesTheSelectionWithItsTranslation) {
    IBusDesktop& d = *desktop;
    d.ask("tap n i h a o");
    ASSERT_EQ(d.waitFor([&] { return d.preedit(); }, "ni hao"), "ni hao");
    d.ask("tap space");
    ASSERT_EQ(d.waitFor([&] { return d.text(); }, "你好"), "你好");
    d.ask("down Shift_L");
    d.ask("tap Left Left");
    d.ask("up Shift_L");
    ASSERT_EQ(d.waitFor([&] { return d.ask("selection"); }, "selection 0 2"), "selection 0 2");

    gateway.queueChatReplies({"hello"});
    // Two taps a quick hand apart: neither a bounce nor a held key.
    ASSERT_EQ(d.ask("pace 150"), "paced");
    d.ask("tap Super_R Super_R");
    EXPECT_EQ(d.waitFor([&] { return d.text(); }, "hello", std::chrono::seconds(15)), "hello");
}

}  // namespace
}  // namespace sivo
