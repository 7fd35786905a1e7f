#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "cloud/AccountTokenStore.h"
#include "platform/graphics/Image.h"
#include "platform/ui/WindowServer.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11PanelHost.h"
#include "shell/candidate/CandidatePanel.h"
#include "shell/input/SivoInputController.h"
#include "shell/meeting/MeetingChipPanel.h"
#include "shell/ports/VoiceHUDPanel.h"
#include "shell/ports/VoiceInputCoordinator.h"
#include "shell/voice/CloudVoiceInputCoordinator.h"
#include "shell/voice/VoiceHUDPanel.h"
#include "testing/doubles/ScopedEnv.h"
#include "testing/doubles/TempFolder.h"
#include "testing/gateway/TestGateway.h"
#include "testing/ime/ImeHarness.h"
#include "testing/x11/PrivateXServer.h"

namespace sivo {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1280, kHeight = 800;
constexpr std::uint16_t kEscape = 53, kRightOption = 61;

// Where the tests leave their screenshots of the X screen.
fs::path screenshots() { return fs::path(SIVO_BINARY_DIR) / "desktop"; }

// The input method in this process, its panels shown on a private X server.
class PanelsOnScreen : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xserver.running()) GTEST_SKIP() << "Xvfb cannot be started";
        connection = x11::X11Connection::open(xserver.display());
        ASSERT_TRUE(connection);
        host = std::make_unique<x11::X11PanelHost>(*connection);
        host->install();
    }
    void TearDown() override {
        host.reset();
        connection.reset();
        WindowServer::shared().reset();
    }

    // Animations over, drawn, and on the server.
    void settle(double seconds = 2) {
        ime.loop.advance(seconds);
        ime.loop.runUntilIdle();
        connection->sync();
    }

    // The window of a panel as the server has it: root position and size.
    struct Placed {
        bool viewable = false;
        bool overrideRedirect = false;
        int x = 0, y = 0, width = 0, height = 0;
    };
    Placed placed(const Panel& panel) {
        Placed p;
        const std::uint32_t window = host->windowOf(panel);
        if (!window) return p;
        xcb_connection_t* c = connection->connection();
        auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
        auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
        if (a && g) {
            p.viewable = a->map_state == XCB_MAP_STATE_VIEWABLE;
            p.overrideRedirect = a->override_redirect;
            p.x = g->x, p.y = g->y, p.width = g->width, p.height = g->height;
        }
        std::free(a);
        std::free(g);
        return p;
    }

    // The screen around a window, for people to look at.
    void saveAround(const Placed& p, const std::string& name) {
        const int x = std::max(0, p.x - 40), y = std::max(0, p.y - 60);
        const int w = std::min(kWidth - x, p.width + 80), h = std::min(kHeight - y, p.height + 120);
        EXPECT_TRUE(testing::savePng(xserver.capture(x, y, w, h), screenshots() / name));
    }

    testing::PrivateXServer xserver{kWidth, kHeight};
    testing::ImeHarness ime;
    std::unique_ptr<x11::X11Connection> connection;
    std::unique_ptr<x11::X11PanelHost> host;
};

// Typing shows the candidate window under the caret on the real screen, drawn as the
// window server's PNG of it; a click on the second candidate commits that candidate.
TEST_F(PanelsOnScreen, TheCandidateWindowShowsUnderTheCaretAndTakesAClick) {
    ASSERT_EQ(WindowServer::shared().screens()[0].frame, Rect(0, 0, kWidth, kHeight)) << "the X screen";
    ime.type("nihao");
    Panel& window = CandidatePanel::shared().panel();
    ASSERT_TRUE(window.isVisible());
    settle();
    ASSERT_TRUE(window.isVisible());
    const Placed p = placed(window);
    ASSERT_TRUE(p.viewable);
    EXPECT_TRUE(p.overrideRedirect);
    const Rect caret = ime.document->lineHeightRectangle(0);
    const double caretBottom = kHeight - caret.minY();  // root pixels, y down
    EXPECT_GE(p.y, caretBottom) << "below the caret";
    EXPECT_LE(p.y, caretBottom + 40);
    EXPECT_NEAR(p.x, window.frame().minX(), 1);

    // The screen shows what the window server draws to PNG (at 1×, as the screen is).
    const fs::path drawn = screenshots() / "candidate-window-drawn.png";
    fs::create_directories(drawn.parent_path());
    ASSERT_TRUE(window.writePng(drawn, 1).ok());
    const Image png = Image::readPNG(drawn);
    const Image screen = xserver.capture(p.x, p.y, p.width, p.height);
    const testing::PixelDifference d = testing::difference(png, screen);
    EXPECT_LE(d.largest, 3) << "same size, same pixels";
    EXPECT_LT(d.mean, 0.5);
    saveAround(p, "candidate-window.png");

    // The second candidate, clicked on the screen.
    const auto snapshot = std::dynamic_pointer_cast<SivoInputController>(ime.session->controller())->session()->snapshot();
    ASSERT_TRUE(snapshot && snapshot->candidates.size() >= 2);
    const std::string second = snapshot->candidates[1].text;
    // Its tap area in the candidates' own view, placed by the capsule in the window.
    auto& stage = CandidatePanel::shared().stage();
    std::vector<Rect> taps;
    const std::function<void(const ui::View&)> walk = [&](const ui::View& view) {
        if (view.isTappable()) taps.push_back(view.frame());
        for (const auto& child : view.children()) walk(*child);
    };
    walk(*stage.capsuleHost().rootView());
    ASSERT_GE(taps.size(), 2u);
    const Rect capsule = stage.capsuleFrame();
    const Point global{window.frame().minX() + capsule.minX() + taps[1].minX() + 8,
                       window.frame().minY() + capsule.maxY() - taps[1].midY()};
    const Point at = connection->toRoot(global);
    xserver.click(static_cast<int>(at.x), static_cast<int>(at.y));
    EXPECT_TRUE(ime.loop.runUntil([&] { return ime.document->text() == second; }, 20)) << ime.document->text();
    settle();
    EXPECT_FALSE(placed(window).viewable);
}

// The voice key with the gateway and a WAV file as the microphone: the capsule at the
// caret, then at the bottom centre of the screen when the client lets go, and gone
// after Escape.
TEST_F(PanelsOnScreen, TheVoiceCapsuleGoesToTheBottomCentreAndHidesAfterEscape) {
    testing::TestGateway gateway;
    ASSERT_TRUE(gateway.running());
    gateway.useAsGateway();
    ASSERT_TRUE(AccountTokenStore::write(gateway.signIn("panels@example.com")));
    testing::ScopedEnv source("SIVO_AUDIO_SOURCE",
                              ("wav:" + std::string(SIVO_SOURCE_DIR) + "/tools/demo/hello.wav").c_str());
    auto hud = std::make_shared<voice::VoiceHUDPanel>();
    VoiceHUDPanel::setShared(hud);
    VoiceInputCoordinator::setFactory([] { return CloudVoiceInputCoordinator::create(); });
    struct Unset {
        ~Unset() {
            VoiceInputCoordinator::setFactory({});
            VoiceHUDPanel::setShared(nullptr);
        }
    } unset;
    ime.session->deactivate();
    ime.session->activate();

    ime.flags(kRightOption, imk::flags::option);
    ime.flags(kRightOption, 0);
    settle(0.5);
    ASSERT_TRUE(hud->panel().panel().isVisible());
    ASSERT_TRUE(placed(hud->panel().panel()).viewable);

    ime.session->deactivate();
    settle();
    const Placed bottom = placed(hud->panel().panel());
    ASSERT_TRUE(bottom.viewable);
    EXPECT_NEAR(bottom.x + bottom.width / 2.0, kWidth / 2.0, 2) << "centred";
    EXPECT_GT(bottom.y, kHeight * 0.6) << "in the bottom of the screen";
    saveAround(bottom, "voice-capsule.png");

    ime.session->activate();
    ime.key(kEscape, "\x1b");
    settle();
    EXPECT_FALSE(placed(hud->panel().panel()).viewable);
}

// The meeting chip in the bottom-right corner of the real screen.
TEST_F(PanelsOnScreen, TheMeetingChipSitsInTheBottomRightCorner) {
    MeetingChipPanel::shared().show("会议录音 00:12", true);
    settle();
    const Placed p = placed(MeetingChipPanel::shared().panel().panel());
    ASSERT_TRUE(p.viewable);
    EXPECT_NEAR(kWidth - (p.x + p.width), MeetingChipPanel::kMargin, 24);
    EXPECT_NEAR(kHeight - (p.y + p.height), MeetingChipPanel::kMargin, 24);
    saveAround(p, "meeting-chip.png");
    MeetingChipPanel::shared().hide();
    settle();
    EXPECT_FALSE(placed(MeetingChipPanel::shared().panel().panel()).viewable);
}

}  // namespace
}  // namespace sivo
