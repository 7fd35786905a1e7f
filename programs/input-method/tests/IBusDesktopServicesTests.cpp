// The input method with its real desktop services, end to end: Sivo serving a private
// IBus daemon on a private X server, the GTK 4 application beside it on the session's
// accessibility bus, translations and recognitions from the test gateway.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "cloud/AccountTokenStore.h"
#include "testing/gateway/TestGateway.h"
#include "testing/ibus/IBusDesktop.h"

namespace sivo {
namespace {

namespace fs = std::filesystem;
using testing::IBusDesktop;

class IBusDesktopServices : public ::testing::Test {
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

    // Taps one key the input method leaves to the application and waits until
    // `read` shows it took effect: such keys come back to GTK late, and the next
    // one must not overtake them.
    void tapUntil(const std::string& key, const std::function<std::string()>& read, const std::string& expected) {
        desktop->ask("tap " + key);
        ASSERT_EQ(desktop->waitFor(read, expected), expected) << key;
    }
    std::string selection() { return desktop->ask("selection"); }

    testing::TestGateway gateway;
    std::unique_ptr<IBusDesktop> desktop;
};

// A word selected with the keyboard and a double tap of the translate key (right
// Super, the default): the gateway's translation takes the selection's place.
TEST_F(IBusDesktopServices, ADoubleTapOfTheTranslateKeyReplacesTheSelectionWithItsTranslation) {
    IBusDesktop& d = *desktop;
    d.ask("tap n i h a o");
    ASSERT_EQ(d.waitFor([&] { return d.preedit(); }, "ni hao"), "ni hao");
    d.ask("tap space");
    ASSERT_EQ(d.waitFor([&] { return d.text(); }, "你好"), "你好");
    d.ask("down Shift_L");
    tapUntil("Left", [&] { return selection(); }, "selection 1 2");
    tapUntil("Left", [&] { return selection(); }, "selection 0 2");
    d.ask("up Shift_L");

    gateway.queueChatReplies({"hello"});
    // Two taps a quick hand apart: neither a bounce nor a held key.
    ASSERT_EQ(d.ask("pace 150"), "paced");
    d.ask("tap Super_R Super_R");
    EXPECT_EQ(d.waitFor([&] { return d.text(); }, "hello", std::chrono::seconds(15)), "hello");
}

// The same, with the WAV file as the microphone.
class IBusDictation : public IBusDesktopServices {
protected:
    void SetUp() override {
        setenv("SIVO_AUDIO_SOURCE", "wav-fast:" SIVO_SOURCE_DIR "/tools/demo/hello.wav", 1);
        IBusDesktopServices::SetUp();
    }
    void TearDown() override { unsetenv("SIVO_AUDIO_SOURCE"); }

    std::string debugLog() {
        std::ifstream in(desktop->home() / "Library" / "Sivo" / "debug.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// A dictation the user then corrects with the keyboard: right after the commit the
// learner reads the dictated text back through accessibility (AT-SPI) before the
// caret, and once the user has stopped typing it learns the correction from the
// text read back (the reflection comes from the gateway).
TEST_F(IBusDictation, TheLearnerReadsTheDictationBackThroughAccessibilityAndLearnsTheUsersEdit) {
    IBusDesktop& d = *desktop;
    auto logged = [&](const std::string& line) { return debugLog().find(line) != std::string::npos ? line : ""; };
    // The voice key (right Alt) starts a recording from the WAV file and ends it.
    d.ask("tap Alt_R");
    ASSERT_EQ(d.waitFor([&] { return logged("voice 阶段 recording"); }, "voice 阶段 recording"), "voice 阶段 recording");
    // Half a second of the file recorded, then the key again.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    d.ask("tap Alt_R");
    const std::string dictated = "这是一段测试语音。";
    ASSERT_EQ(d.waitFor([&] { return d.text(); }, dictated, std::chrono::seconds(15)), dictated) << debugLog();
    EXPECT_EQ(d.waitFor([&] { return logged("learn AX 锚就位 loc=0"); }, "learn AX 锚就位 loc=0"),
              "learn AX 锚就位 loc=0")
        << "the dictation read back before the caret through AT-SPI\n"
        << debugLog();

    // "测试" becomes "实验", typed over it.
    gateway.queueChatReplies({R"({"habits":[],"words":[{"old":"测试","new":"实验"}]})"});
    auto text = [&] { return d.text(); };
    tapUntil("Left", [&] { return selection(); }, "selection 8 8");
    tapUntil("Left", [&] { return selection(); }, "selection 7 7");
    tapUntil("Left", [&] { return selection(); }, "selection 6 6");
    tapUntil("BackSpace", text, "这是一段测语音。");
    tapUntil("BackSpace", text, "这是一段语音。");
    d.ask("tap s h i y a n");
    ASSERT_EQ(d.waitFor([&] { return d.preedit().empty() ? "" : "composing"; }, "composing"), "composing");
    d.ask("tap space");
    const std::string corrected = "这是一段实验语音。";
    ASSERT_EQ(d.waitFor([&] { return d.text(); }, corrected), corrected);

    const fs::path lexicon = d.home() / "Library" / "Sivo" / "lexicon.txt";
    auto learned = [&] {
        std::ifstream in(lexicon);
        std::stringstream s;
        s << in.rdbuf();
        return s.str().find("实验") != std::string::npos ? "learned" : "";
    };
    EXPECT_EQ(d.waitFor(learned, "learned", std::chrono::seconds(20)), "learned") << debugLog();
    // The reflection was asked with the text as the user left it.
    bool asked = false;
    for (const auto& request : gateway.requests())
        if (request.value("path", "") == "/v1/chat/completions" &&
            request.value("body", "").find(corrected) != std::string::npos)
            asked = true;
    EXPECT_TRUE(asked);
}

}  // namespace
}  // namespace sivo
