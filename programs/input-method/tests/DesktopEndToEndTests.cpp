// The input method on a private desktop with the real services behind it: the X
// display's hot keys and event stream, the test gateway, a private PulseAudio, IBus
// and the GTK 4 text application. Keys go in through XTEST, as a keyboard's would.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cloud/AccountTokenStore.h"
#include "platform/ui/HostingView.h"
#include "platform/x11/X11Keymap.h"
#include "shell/meeting/MeetingCapturePickerPanel.h"
#include "shell/selection/LookupCardView.h"
#include "testing/audio/PulseAudioTestDaemon.h"
#include "testing/doubles/ScopedEnv.h"
#include "testing/gateway/TestGateway.h"
#include "testing/ibus/IBusDesktop.h"
#include "testing/x11/PrivateXServer.h"

namespace sivo {
namespace {

namespace fs = std::filesystem;
using testing::IBusDesktop;

bool until(std::chrono::milliseconds timeout, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A window of the program's panels as the X server has it.
struct Overlay {
    int x = 0, y = 0, width = 0, height = 0;
};

// The desktop's X server as another client sees it: the program's panels (mapped
// override-redirect windows), the keyboard and the pointer through XTEST.
class Display {
public:
    Display() : c_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(c_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        keymap_ = std::make_unique<x11::X11Keymap>(c_);
    }
    ~Display() { xcb_disconnect(c_); }
    bool connected() const { return keymap_ != nullptr; }

    std::vector<Overlay> overlays() {
        std::vector<Overlay> out;
        auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
        if (!tree) return out;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            auto* a = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, children[i]), nullptr);
            auto* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, children[i]), nullptr);
            if (a && g && a->override_redirect && a->map_state == XCB_MAP_STATE_VIEWABLE)
                out.push_back({g->x, g->y, g->width, g->height});
            std::free(a);
            std::free(g);
        }
        std::free(tree);
        return out;
    }

    void keys(const std::vector<std::pair<std::uint32_t, bool>>& presses) {
        for (auto [keysym, down] : presses)
            xcb_test_fake_input(c_, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keymap_->keycodeOf(keysym),
                                XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c_);
    }
    void click(int x, int y) {
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, static_cast<std::int16_t>(x),
                            static_cast<std::int16_t>(y), 0);
        xcb_test_fake_input(c_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c_);
    }
    void pointTo(int x, int y) {
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, static_cast<std::int16_t>(x),
                            static_cast<std::int16_t>(y), 0);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }
    // The screen around an overlay.
    Image around(const Overlay& o) {
        const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        const int x = std::max(0, o.x - 40), y = std::max(0, o.y - 60);
        const auto w = static_cast<std::uint16_t>(std::min<int>(screen->width_in_pixels - x, o.width + 80));
        const auto h = static_cast<std::uint16_t>(std::min<int>(screen->height_in_pixels - y, o.height + 120));
        auto* reply = xcb_get_image_reply(
            c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<std::int16_t>(x),
                              static_cast<std::int16_t>(y), w, h, ~0u),
            nullptr);
        Image image;
        if (reply && xcb_get_image_data_length(reply) >= w * h * 4) {
            image = Image(w, h);
            const auto* src = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(reply));
            for (int i = 0; i < w * h; ++i) image.mutableData()[i] = src[i] | 0xff000000u;
        }
        std::free(reply);
        return image;
    }
    // The keyboard goes to the root window: no application has it.
    void focusRoot() {
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_NONE, root_, XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }

private:
    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
    std::unique_ptr<x11::X11Keymap> keymap_;
};

class DesktopEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gateway.running());
        gateway.useAsGateway();
        if (pulse.running()) pulse.useAsServer();
        setenv("SIVO_IBUS_TEXT_APP", SIVO_BINARY_DIR "/testing/ibus/ibus-text-app", 1);
        // The program is started by the daemon and takes its environment.
        desktop_ =
            std::make_unique<IBusDesktop>(std::vector<fs::path>{SIVO_BINARY_DIR "/share/ibus/component/sivo.xml"});
        ASSERT_EQ(desktop_->failure(), "");
        // The session's accessibility bus is up before the input method starts, as a
        // desktop's login starts it: the program is trusted for accessibility from
        // its start (a GTK application would otherwise start the bus only later).
        ASSERT_NE(desktop_->run({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                                 "org.a11y.Bus.GetAddress"}).find("unix:"),
                  std::string::npos);
        ASSERT_TRUE(AccountTokenStore::write(gateway.signIn("desktop@example.com")));
        ASSERT_TRUE(desktop_->selectEngine("sivo"));
        ASSERT_TRUE(desktop_->startApp());
        ASSERT_TRUE(desktop_->waitForEngine()) << "the engine never answered the application's keys";
        display = std::make_unique<Display>();
        ASSERT_TRUE(display->connected());
    }
    void TearDown() override {
        display.reset();
        desktop_.reset();
    }

    fs::path meetings() const { return desktop_->home() / "Library" / "Sivo" / "Meetings"; }
    // The meetings' folders (a manifest in each).
    std::vector<fs::path> meetingFolders() const {
        std::vector<fs::path> out;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(meetings(), error))
            if (fs::exists(entry.path() / "meeting.json")) out.push_back(entry.path());
        return out;
    }
    std::string log() const { return readFile(desktop_->folder() / "ibus-daemon.log"); }

    testing::TestGateway gateway;
    testing::PulseAudioTestDaemon pulse;
    testing::ScopedEnv microphone{"SIVO_AUDIO_SOURCE",
                                  ("wav:" + std::string(SIVO_SOURCE_DIR) + "/tools/demo/hello.wav").c_str()};
    std::unique_ptr<IBusDesktop> desktop_;
    std::unique_ptr<Display> display;
};

constexpr std::uint32_t kAltL = 0xffe9;

// Where the capture picker's microphone row is, in the card's window: the card laid
// out here as the program lays it out.
std::optional<Rect> microphoneRow(Size& card) {
    ui::HostingView host;
    host.setRootView(MeetingCapturePickerView{}.body());
    card = host.fittingSize();
    host.setFrameSize(card);
    host.layout();
    std::vector<Rect> taps;
    const std::function<void(const ui::View&)> walk = [&](const ui::View& view) {
        if (view.isTappable()) taps.push_back(view.frame());
        for (const auto& child : view.children()) walk(*child);
    };
    walk(*host.rootView());
    if (taps.empty()) return std::nullopt;
    return taps.front();  // the rows in order, the microphone first
}

// ⌥M starts a meeting from wherever the keyboard is, the application's window or
// none, and stops it; the application never gets the M.
TEST_F(DesktopEndToEnd, OptionMStartsAndStopsAMeetingWhereverTheKeyboardIs) {
    IBusDesktop& d = *desktop_;
    EXPECT_NE(log().find("Sivo: event stream: X display XInput2"), std::string::npos) << log();
    Size card;
    const auto row = microphoneRow(card);
    ASSERT_TRUE(row);

    struct Case {
        const char* name;
        std::function<void()> optionM;
    };
    const Case cases[] = {
        {"the application has the keyboard",
         [&] {
             for (const char* line : {"down Alt_L", "tap m", "up Alt_L"}) ASSERT_EQ(d.ask(line), "sent") << line;
         }},
        {"no application has it",
         [&] {
             display->focusRoot();
             display->keys({{kAltL, true}, {'m', true}, {'m', false}, {kAltL, false}});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = meetingFolders().size();
        c.optionM();
        std::optional<Overlay> picker;
        ASSERT_TRUE(until(std::chrono::seconds(10), [&] {
            for (const Overlay& o : display->overlays())
                if (std::abs(o.width - card.width) <= 2 && std::abs(o.height - card.height) <= 2) picker = o;
            return picker.has_value();
        })) << "the capture picker shows";
        display->click(picker->x + static_cast<int>(row->midX()), picker->y + static_cast<int>(row->midY()));
        ASSERT_TRUE(until(std::chrono::seconds(10), [&] { return meetingFolders().size() == before + 1; }))
            << "a meeting folder appears";
        fs::path folder;
        for (const fs::path& f : meetingFolders())
            if (readFile(f / "meeting.json").find("\"endedAt\"") == std::string::npos) folder = f;
        ASSERT_FALSE(folder.empty()) << "the new one is recording";

        c.optionM();
        EXPECT_TRUE(until(std::chrono::seconds(10), [&] {
            return readFile(folder / "meeting.json").find("\"endedAt\"") != std::string::npos;
        })) << "the second ⌥M stops it";
        EXPECT_EQ(meetingFolders().size(), before + 1) << "one meeting per press";
    }
    EXPECT_EQ(d.text(), "") << "the M went to no application";
    EXPECT_EQ(d.preedit(), "");
}

}  // namespace
}  // namespace sivo

namespace sivo {
namespace {

// The voice key (right Option) in the application: the WAV file is the microphone,
// the test gateway recognises it, and its text is committed into the application.
TEST_F(DesktopEndToEnd, ADictationCommitsTheGatewaysTextIntoTheApplication) {
    IBusDesktop& d = *desktop_;
    gateway.post("/test/asr/script", {{"pieces", {"今天", "下午三点", "开会。"}}});
    const std::string spoken = "今天下午三点开会。";
    // What the program says when a recording heard nothing.
    const fs::path trace = d.home() / "Library" / "Sivo" / "debug.log";
    auto unheard = [&] {
        const std::string text = readFile(trace);
        std::size_t count = 0;
        for (auto at = text.find("未采集到音频"); at != std::string::npos; at = text.find("未采集到音频", at + 1))
            ++count;
        return count;
    };
    // A machine short of time may start the microphone too late for a short
    // recording; the user then says it again.
    for (int attempt = 0; attempt < 3 && d.text() != spoken; ++attempt) {
        const std::size_t before = unheard();
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));  // not a bounce
        ASSERT_EQ(d.ask("tap Alt_R"), "sent");
        ASSERT_TRUE(until(std::chrono::seconds(10), [&] { return !display->overlays().empty(); }))
            << "the voice capsule shows while it records";
        // A user's pace: the key's next press counts only well after its release
        // (sooner it is the key bouncing), and the microphone hears the clip meanwhile.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        ASSERT_EQ(d.ask("tap Alt_R"), "sent");
        until(std::chrono::seconds(20), [&] { return d.text() == spoken || unheard() > before; });
    }
    EXPECT_EQ(d.text(), spoken) << "the program's logs: " << d.folder();
    EXPECT_EQ(d.preedit(), "");
}

}  // namespace
}  // namespace sivo

namespace sivo {
namespace {

// A word selected in the application's read-only view and a double tap of the
// translate key (right Super): the input method cannot replace it, so the lookup card
// opens at the selection with the gateway's answer, and the text stays as it was.
TEST_F(DesktopEndToEnd, ADoubleTapOverReadOnlyTextOpensTheLookupCardAtTheSelection) {
    IBusDesktop& d = *desktop_;
    const std::string reader = "reader The quick brown fox jumps over the lazy dog";
    ASSERT_EQ(d.ask("reader"), reader);
    ASSERT_EQ(d.ask("focus reader"), "focused");
    auto selection = [&] { return d.ask("selection"); };
    // "quick": the caret past "The ", then five characters with Shift held.
    ASSERT_EQ(d.ask("tap Home"), "sent");
    ASSERT_EQ(d.waitFor(selection, "selection 0 0"), "selection 0 0");
    for (int i = 1; i <= 4; ++i) {
        const std::string at = "selection " + std::to_string(i) + " " + std::to_string(i);
        d.ask("tap Right");
        ASSERT_EQ(d.waitFor(selection, at), at);
    }
    d.ask("down Shift_L");
    for (int i = 5; i <= 9; ++i) {
        const std::string at = "selection 4 " + std::to_string(i);
        d.ask("tap Right");
        ASSERT_EQ(d.waitFor(selection, at), at);
    }
    d.ask("up Shift_L");

    // The selection's first character on the screen; the pointer on the word, so the
    // card anchors at the selection rather than at the pointer.
    int x = 0, y = 0, w = 0, h = 0;
    const std::string where = d.ask("where");
    ASSERT_EQ(std::sscanf(where.c_str(), "where %d %d %d %d", &x, &y, &w, &h), 4) << where;
    display->pointTo(x + 2 * w, y + h / 2);

    // A definition long enough for the wide card of several lines, unlike the
    // loading card's.
    const std::string answer = "quick /kwɪk/ adj. 快的；迅速的；敏捷的\nmoving fast or doing something in a short time";
    gateway.queueChatReplies({answer});
    ui::HostingView host;
    host.setRootView(selection::LookupCardView{"quick", selection::LookupCardState::result(answer), nullptr, SivoTheme()}.body());
    const Size card = host.fittingSize();

    ASSERT_EQ(d.ask("pace 150"), "paced");
    ASSERT_EQ(d.ask("tap Super_R Super_R"), "sent");
    std::optional<Overlay> shown;
    const bool appeared = until(std::chrono::seconds(15), [&] {
        for (const Overlay& o : display->overlays())
            if (std::abs(o.width - std::ceil(card.width)) <= 2 && std::abs(o.height - std::ceil(card.height)) <= 2)
                shown = o;
        return shown.has_value();
    });
    const std::string trace = readFile(d.home() / "Library" / "Sivo" / "debug.log");
    ASSERT_TRUE(appeared) << "the card with the gateway's answer shows (" << card.width << "x" << card.height
                          << ")\n" << trace << "\nthe program's logs: " << d.folder();
    // For people to look at: the card once its bloom is over (the screen still).
    Image still = display->around(*shown);
    until(std::chrono::seconds(3), [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Image next = display->around(*shown);
        const bool same = testing::difference(still, next).largest == 0;
        still = std::move(next);
        return same;
    });
    EXPECT_TRUE(testing::savePng(still, fs::path(SIVO_BINARY_DIR) / "desktop" / "lookup-card.png"));

    // Six pixels below the selection, at its left edge.
    EXPECT_NEAR(shown->x, x, 4) << where;
    EXPECT_NEAR(shown->y, y + h + 6, 6) << where;
    EXPECT_NE(trace.find("S4 卡片锚点="), std::string::npos) << trace;
    EXPECT_EQ(trace.find("选区盒=nil"), std::string::npos) << "the selection was read through AT-SPI\n" << trace;
    bool asked = false;
    for (const auto& request : gateway.requests())
        if (request.value("path", "") == "/v1/chat/completions" &&
            request.value("body", "").find("quick") != std::string::npos)
            asked = true;
    EXPECT_TRUE(asked) << "the gateway was asked about the selected word";

    EXPECT_EQ(d.ask("reader"), reader) << "the read-only text is left as it was";
    EXPECT_EQ(d.ask("selection"), "selection 4 9");
    EXPECT_EQ(d.text(), "") << "nothing was typed into the editor";
}

}  // namespace
}  // namespace sivo
