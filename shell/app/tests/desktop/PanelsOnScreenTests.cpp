#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "cloud/AccountTokenStore.h"
#include "platform/audio/AudioSourceSpec.h"
#include "platform/desktop/InputRouter.h"
#include "platform/desktop/LocalAccessibilityTrust.h"
#include "platform/desktop/ScriptedEventStream.h"
#include "platform/graphics/Image.h"
#include "platform/ui/WindowServer.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11HotKeyBackend.h"
#include "platform/x11/X11Keymap.h"
#include "platform/x11/X11PanelHost.h"
#include "shell/candidate/CandidatePanel.h"
#include "shell/input/SivoInputController.h"
#include "shell/learning/LearnedToastPanel.h"
#include "shell/meeting/MeetingCapturePickerPanel.h"
#include "shell/meeting/MeetingChipPanel.h"
#include "shell/meeting/MeetingHotkeyCenter.h"
#include "shell/meeting/MeetingRecorder.h"
#include "shell/ports/AXSelectionReader.h"
#include "shell/ports/LookupController.h"
#include "shell/ports/MeetingRecorder.h"
#include "shell/ports/TextTransformerSource.h"
#include "shell/ports/VoiceHUDPanel.h"
#include "shell/ports/VoiceInputCoordinator.h"
#include "shell/selection/AXSelectionReader.h"
#include "shell/selection/LookupController.h"
#include "shell/voice/CloudVoiceInputCoordinator.h"
#include "shell/voice/GatewayTransformerSource.h"
#include "shell/voice/VoiceHUDPanel.h"
#include "testing/desktop/ScriptedDesktop.h"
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
        host->setDrawsOffLoop(true);  // as the program draws them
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
        ASSERT_TRUE(ime.loop.runUntil([&] { return !host->isDrawing(); }, 20)) << "pixels made off the loop";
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

    // The screen shows the panel as the window server draws it to PNG (at 1×, as the
    // screen is).
    void expectDrawnAsItsPng(const Panel& panel, const Placed& p, const std::string& name) {
        const fs::path drawn = screenshots() / (name + "-drawn.png");
        fs::create_directories(drawn.parent_path());
        ASSERT_TRUE(panel.writePng(drawn, 1).ok());
        const testing::PixelDifference d = testing::difference(Image::readPNG(drawn), xserver.capture(p.x, p.y, p.width, p.height));
        EXPECT_LE(d.largest, 3) << name << ": same size, same pixels";
        EXPECT_LT(d.mean, 0.5) << name;
    }

    // A click of the real pointer on a point of the window server's screen (y up).
    void clickAt(Point global) {
        const Point at = connection->toRoot(global);
        xserver.click(static_cast<int>(at.x), static_cast<int>(at.y));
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

// The meeting hot key typed on the X keyboard (Option+M, a key grab of the display)
// opens the capture picker in the middle of the screen; a click on its microphone
// row starts a recording, which the chip shows in the bottom-right corner; the hot
// key again stops it.
TEST_F(PanelsOnScreen, TheMeetingHotKeyOpensThePickerWhoseRowStartsARecordingShownByTheChip) {
    auto grabs = std::make_shared<x11::X11HotKeyBackend>(*connection);
    auto router = InputRouter::make(std::make_shared<ScriptedEventStream>(), grabs);
    grabs->setSink([router](InputEvent event) { router->dispatch(std::move(event)); });
    testing::TempFolder meetings;
    meeting::MeetingRecorder::Parts parts;
    parts.makeMicrophone = [] {
        return std::make_unique<AudioCapture>([] { return AudioSourceSpec::make("synthetic:sine:freq=440:amp=0.3"); });
    };
    parts.meetingsRoot = meetings.path();
    parts.background = [](std::function<void()>) {};  // the stopped meeting is not prepared here
    auto recorder = std::make_shared<meeting::MeetingRecorder>(std::move(parts));
    MeetingRecorder::setShared(recorder);
    struct Unset {
        ~Unset() {
            MeetingCapturePickerPanel::shared().hide();
            MeetingChipPanel::shared().hide();
            MeetingRecorder::setShared(nullptr);
        }
    } unset;
    meeting::MeetingHotkeyCenter hotKey(router);
    hotKey.start();
    ASSERT_TRUE(hotKey.registered());

    // Another client of the display types Option+M, as the keyboard would.
    xcb_connection_t* keyboard = xcb_connect(xserver.display().c_str(), nullptr);
    x11::X11Keymap keymap(keyboard);
    auto optionM = [&] {
        for (auto [keysym, down] : {std::pair<std::uint32_t, bool>{0xffe9, true}, {'m', true}, {'m', false}, {0xffe9, false}})
            xcb_test_fake_input(keyboard, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keymap.keycodeOf(keysym),
                                XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(keyboard);
    };
    optionM();
    auto& picker = MeetingCapturePickerPanel::shared();
    ASSERT_TRUE(ime.loop.runUntil([&] { return picker.isShown(); }, 20));
    settle();
    const Placed card = placed(picker.panel().panel());
    ASSERT_TRUE(card.viewable);
    EXPECT_NEAR(card.x + card.width / 2.0, kWidth / 2.0, 2) << "centred";
    EXPECT_NEAR(card.y + card.height / 2.0, kHeight / 2.0, 40);
    expectDrawnAsItsPng(picker.panel().panel(), card, "meeting-picker");
    saveAround(card, "meeting-picker.png");

    // The microphone row, clicked on the screen.
    const auto rows = picker.panel().panel().tapFrames();
    ASSERT_GE(rows.size(), 2u);
    clickAt({rows[0].midX(), rows[0].midY()});
    ASSERT_TRUE(ime.loop.runUntil([&] { return recorder->phase() == meeting::MeetingRecorder::Phase::recording; }, 20));
    settle(0.5);
    EXPECT_FALSE(placed(picker.panel().panel()).viewable);
    const Placed chip = placed(MeetingChipPanel::shared().panel().panel());
    ASSERT_TRUE(chip.viewable);
    EXPECT_NEAR(kWidth - (chip.x + chip.width), MeetingChipPanel::kMargin, 24);
    EXPECT_NEAR(kHeight - (chip.y + chip.height), MeetingChipPanel::kMargin, 24);
    saveAround(chip, "meeting-chip-recording.png");

    optionM();
    EXPECT_TRUE(ime.loop.runUntil([&] { return recorder->phase() == meeting::MeetingRecorder::Phase::idle; }, 20));
    xcb_disconnect(keyboard);
}

// A double tap of the translate key over a selection nothing can replace opens the
// lookup card beside it with what the gateway's model says, drawn on the screen as
// its PNG; a key press closes it.
TEST_F(PanelsOnScreen, TheLookupCardOpensBesideAReadOnlySelection) {
    testing::TestGateway gateway;
    ASSERT_TRUE(gateway.running());
    gateway.useAsGateway();
    ASSERT_TRUE(AccountTokenStore::write(gateway.signIn("panels@example.com")));
    const std::string definition = "serendipity：意外发现美好事物的运气";
    gateway.queueChatReplies({definition});
    InputRouter::setShared(nullptr);
    AccessibilityTrust::setShared(std::make_shared<LocalAccessibilityTrust>(true));
    testing::ScriptedDesktop desktop;
    auto page = std::make_shared<imk::DocumentClient>("com.apple.Preview", "serendipity", imk::Range{0, 11});
    testing::ScriptedApp& reader = desktop.launch("com.apple.Preview", page);
    reader.editable = false;
    desktop.activate(reader);
    AXSelectionReader::setShared(selection::AXSelectionReader::create());
    TextTransformerSource::setShared(std::make_shared<GatewayTransformerSource>());
    auto lookup = selection::LookupController::create();
    LookupController::setShared(lookup);
    struct Unset {
        ~Unset() {
            LookupController::setShared(nullptr);
            TextTransformerSource::setShared(nullptr);
            AXSelectionReader::setShared(nullptr);
            AccessibilityTrust::setShared(nullptr);
        }
    } unset;
    lookup->installTapIfPossible();
    ASSERT_TRUE(lookup->hasTap());

    // Right Command down, up, down, up: the double tap.
    for (bool down : {true, false, true, false}) {
        ime.loop.advance(0.1);
        InputRouter::shared().dispatch(
            InputEvent::flagsChanged(54, down ? event_flags::command | event_flags::rightCommand : 0));
        ime.loop.runUntilIdle();
    }
    ime.loop.advance(0.3);
    ASSERT_TRUE(ime.loop.runUntil([&] { return lookup->cardState() == selection::LookupCardState::result(definition); }, 20))
        << lookup->cardState().text;
    settle();
    Panel& card = lookup->panel().panel();
    const Placed p = placed(card);
    ASSERT_TRUE(p.viewable);
    EXPECT_TRUE(p.overrideRedirect);
    expectDrawnAsItsPng(card, p, "lookup-card");
    saveAround(p, "lookup-card.png");

    InputRouter::shared().dispatch(InputEvent::keyboard(kEscape, true));
    settle();
    EXPECT_FALSE(lookup->cardVisible());
    EXPECT_FALSE(placed(card).viewable);
}

// The toast of what a correction taught, at the bottom centre of the screen; its undo
// button clicked with the real pointer undoes once and the toast goes soon after.
TEST_F(PanelsOnScreen, TheLearnedToastsUndoTakesAClickOnTheScreen) {
    learning::LearnedToastPanel toast;
    int undos = 0;
    toast.show({{"张伟", "章维", "zhangwei"}}, false, [&] { ++undos; });
    settle(1);
    Panel& panel = toast.panel().panel();
    const Placed p = placed(panel);
    ASSERT_TRUE(p.viewable);
    EXPECT_NEAR(p.x + p.width / 2.0, kWidth / 2.0, 2) << "centred";
    EXPECT_GT(p.y, kHeight * 0.6) << "in the bottom of the screen";
    saveAround(p, "learned-toast.png");

    const auto taps = panel.tapFrames();
    ASSERT_EQ(taps.size(), 1u) << "the undo button";
    clickAt({taps[0].midX(), taps[0].midY()});
    ASSERT_TRUE(ime.loop.runUntil([&] { return undos == 1; }, 20));
    EXPECT_TRUE(toast.model().undone());
    settle(0.3);
    saveAround(placed(panel), "learned-toast-undone.png");
    settle(2);
    EXPECT_EQ(undos, 1);
    EXPECT_FALSE(placed(panel).viewable);
}

}  // namespace
}  // namespace sivo
