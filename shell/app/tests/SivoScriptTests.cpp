#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/base/MainLoop.h"
#include "shell/settings/InputSection.h"
#include "shell/stage/StageKnobView.h"
#include "testing/doubles/TestFiles.h"
#include "testing/gateway/TestGateway.h"
#include "testing/ime/ImeHarness.h"

namespace sivo {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

fs::path tool() {
    const char* binary = std::getenv("SIVO_TEST_BINARY_DIR");
    return fs::path(binary ? binary : SIVO_BINARY_DIR) / "tools" / "sivo-script";
}

// Runs a script through sivo-script with HOME in a scratch folder; the printed lines.
std::vector<json> runScript(const testing::ScratchHome& home, const std::string& script) {
    const fs::path file = home.path() / "test.script";
    std::ofstream(file) << script;
    const std::string command = tool().string() + " " + file.string() + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_TRUE(pipe);
    std::vector<json> lines;
    char buffer[65536];
    while (pipe && fgets(buffer, sizeof buffer, pipe)) lines.push_back(json::parse(buffer));
    const int status = pipe ? pclose(pipe) : -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    return lines;
}

// The same with a dictation at hand: the test gateway as the gateway and a synthetic
// microphone.
std::vector<json> runDictationScript(const testing::ScratchHome& home, const std::string& script) {
    testing::TestGateway gateway;
    EXPECT_TRUE(gateway.running());
    gateway.useAsGateway();
    setenv("SIVO_AUDIO_SOURCE", "synthetic:sine:freq=220:rate=16000:format=int16", 1);
    auto lines = runScript(home, script);
    unsetenv("SIVO_AUDIO_SOURCE");
    return lines;
}

std::vector<json> linesWith(const std::vector<json>& lines, const std::string& key) {
    std::vector<json> found;
    for (const auto& l : lines)
        if (l.contains(key)) found.push_back(l);
    return found;
}

const json kNotFound = json::array({9223372036854775807LL, 9223372036854775807LL});

TEST(SivoScript, TypingCommittingSwitchingLanguageAndChords) {
    testing::ScratchHome home;
    const auto png = (home.path() / "shot").string();
    const auto lines = runScript(home, R"(# the basic road
{"focus": "com.apple.TextEdit", "text": "", "selection": [0, 0]}
{"type": "nihao"}
{"png": ")" + png + R"(-typed"}
{"key": 49, "chars": " "}
{"png": ")" + png + R"(-committed"}
{"flags": 56, "set": ["shift"], "at": 2}
{"flags": 56, "set": [], "at": 2.1}
{"png": ")" + png + R"(-english"}
{"wait": 2}
{"png": ")" + png + R"(-later"}
{"key": 8, "chars": "c", "flags": ["command"]}
{"flags": 56, "set": ["shift"], "at": 5}
{"flags": 56, "set": [], "at": 5.1}
{"png": ")" + png + R"(-chinese"}
)");
    const auto calls = linesWith(lines, "call");
    ASSERT_GE(calls.size(), 6u);
    EXPECT_EQ(calls[4],
              (json{{"call", "setMarkedText"}, {"text", "ni hao"}, {"selection", {6, 0}}, {"replacement", kNotFound}}));
    EXPECT_EQ(calls[5], (json{{"call", "insertText"}, {"text", "你好"}, {"replacement", kNotFound}}));
    EXPECT_EQ(calls.size(), 6u) << "neither Shift nor the chord touches the document";

    const auto shots = linesWith(lines, "png");
    ASSERT_EQ(shots.size(), 3u)
        << "the window after typing, the EN chip, the 中 chip; nothing after the commit or once the chip is gone";
    // The candidate window opens at the caret: the document's caret is at (200, 600)
    // with an 18-point line, and the window hangs 6 points below it.
    const auto frame = shots[0]["frame"];
    EXPECT_NEAR(frame[0].get<double>(), 200, 4);
    EXPECT_NEAR(frame[1].get<double>() + frame[3].get<double>(), 600 - 6, 3);
    EXPECT_EQ(shots[0]["texts"][1], "你好");
    EXPECT_TRUE(fs::exists(shots[0]["png"].get<std::string>()));
    EXPECT_EQ(shots[1]["texts"], json::array({"EN"}));
    EXPECT_EQ(shots[2]["texts"], json::array({"中"}));

    const auto events = linesWith(lines, "event");
    EXPECT_EQ(events.back()["handled"], false);
    const auto chord = std::find_if(events.begin(), events.end(), [](const json& e) { return e["key"] == 8; });
    ASSERT_NE(chord, events.end());
    EXPECT_EQ((*chord)["handled"], false) << "a Command chord passes to the client";
    EXPECT_EQ(lines.back(), (json{{"text", "你好"}}));
}

TEST(SivoScript, TheGridOpensWithTabAndItsKeysPick) {
    testing::ScratchHome home;
    const auto png = (home.path() / "grid").string();
    const auto lines = runScript(home, R"({"focus": "com.apple.TextEdit"}
{"type": "shi"}
{"key": 48, "chars": "\t"}
{"wait": 0.6}
{"png": ")" + png + R"("}
{"key": 125, "chars": ""}
{"key": 124, "chars": ""}
{"key": 49, "chars": " "}
)");
    const auto shots = linesWith(lines, "png");
    ASSERT_EQ(shots.size(), 1u);
    const auto texts = shots[0]["texts"];
    // Row labels: digits on the current row, QWERTY letters on the rows below.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Q"), texts.end()) << texts.dump();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "A"), texts.end()) << texts.dump();
    EXPECT_GT(shots[0]["frame"][3].get<double>(), 100) << "the grid is taller than the strip";

    const auto calls = linesWith(lines, "call");
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back()["call"], "insertText");
    const std::string committed = calls.back()["text"];
    EXPECT_FALSE(committed.empty());
    EXPECT_EQ(lines.back(), (json{{"text", committed}}));
    // Space picked the grid's highlight (second row, second item), not the first candidate.
    EXPECT_NE(committed, texts[1].get<std::string>());
}

// The snippet is compiled when the engine starts; the notification then redeploys
// on top of it (its own test with files that change lives with the controller).
TEST(SivoScript, TheMenuAndTheConfigurationNotification) {
    testing::ScratchHome home;
    fs::create_directories(home.path() / "Library" / "Sivo");
    std::ofstream(home.path() / "Library" / "Sivo" / "snippets.txt") << "sivoo\t思沃输入法\n";
    const auto lines = runScript(home, R"({"focus": "com.apple.TextEdit"}
{"menu": true}
{"notify": "com.tolm.sivo.rimeConfigDidChange"}
{"wait": 1}
{"type": "sivoo"}
{"key": 49, "chars": " "}
)");
    const auto menus = linesWith(lines, "menu");
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0]["menu"][0]["title"], "设置…");
    EXPECT_EQ(menus[0]["menu"][3]["title"], "开始会议录音…");
    EXPECT_EQ(lines.back(), (json{{"text", "思沃输入法"}}));
}

// The meeting hot key opens the capture-source picker (the application never
// sees ⌥M); a click on its first row records the (synthetic) microphone, whose
// time the menu and the chip follow on the script's clock; the menu item stops
// it, and the stopped meeting gets its stem in the background.
TEST(SivoScript, AMeetingFromTheHotKeyThePickerAndTheMenu) {
    testing::ScratchHome home;
    ::setenv("SIVO_AUDIO_SOURCE", "synthetic:sine:freq=440:amp=0.3", 1);
    const auto png = (home.path() / "meeting").string();
    auto lines = runScript(home, R"({"focus": "com.apple.TextEdit"}
{"hotkey": [46, ["option"]]}
{"png": ")" + png + R"(-picker"}
{"hotkey": [46, ["option"]]}
{"png": ")" + png + R"(-closed"}
)");
    const auto hotkeys = linesWith(lines, "event");
    ASSERT_EQ(hotkeys.size(), 2u);
    EXPECT_EQ(hotkeys[0], (json{{"event", "hotkey"}, {"key", 46}, {"swallowed", true}}));
    auto shots = linesWith(lines, "png");
    ASSERT_EQ(shots.size(), 1u) << "the second press closed the picker";
    EXPECT_EQ(shots[0]["texts"],
              json::parse(R"(["选择录入声道", "本次录音结束前保持不变", "麦克风", "麦克风 + 电脑声音", "取消"])"));
    ASSERT_TRUE(shots[0].contains("taps") && shots[0]["taps"].size() == 3u) << shots[0].dump();
    const auto row = shots[0]["taps"][0];
    const double x = row[0].get<double>() + row[2].get<double>() / 2,
                 y = row[1].get<double>() + row[3].get<double>() / 2;
    const fs::path meetings = home.path() / "Library" / "Sivo" / "Meetings";
    EXPECT_FALSE(fs::exists(meetings)) << "nothing started";

    lines = runScript(home, R"({"focus": "com.apple.TextEdit"}
{"hotkey": [46, ["option"]]}
{"click": [)" + std::to_string(x) +
                                ", " + std::to_string(y) + R"(]}
{"sleep": 0.3}
{"wait": 727}
{"menu": true}
{"png": ")" + png + R"(-chip"}
{"menuItem": 3}
{"png": ")" + png + R"(-saved"}
{"sleep": 2}
)");
    const auto clicks = linesWith(lines, "click");
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0]["panel"], true);
    const auto menus = linesWith(lines, "menu");
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0]["menu"][3]["title"], "结束会议录音 · 麦克风（0:12:07）");
    shots = linesWith(lines, "png");
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(shots[0]["texts"], json::array({"麦克风 0:12:07"}));
    EXPECT_EQ(shots[1]["texts"], json::array({"录音已保存，正在处理…"}));
    // The chip sits 16 points from the default screen's visible corner (1440 × 875).
    EXPECT_EQ(shots[0]["frame"][0].get<double>() + shots[0]["frame"][2].get<double>(), 1440 - 16);
    EXPECT_EQ(shots[0]["frame"][1], 16);

    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(meetings)) folders.push_back(entry.path());
    ASSERT_EQ(folders.size(), 1u);
    const auto manifest = json::parse(testing::readFile(folders[0] / "meeting.json"));
    EXPECT_EQ(manifest["durationMilliseconds"], 727000);
    EXPECT_EQ(manifest["processing"]["phase"], "waitingForLogin");
    EXPECT_EQ(manifest["stems"][0]["fileName"], "麦克风.m4a");
    EXPECT_TRUE(fs::exists(folders[0] / "麦克风.m4a"));
}

// A dictation on the test gateway and a synthetic microphone: its capsule shows at
// the caret, and Escape cancels it through the session's event stream, which keeps
// the press, its repeat and its release from the application. Without trust no tap
// is made: Escape reaches the application and its input method cancels.
TEST(SivoScript, EscapeCancelsADictationBeforeTheApplicationSeesIt) {
    testing::ScratchHome home;
    const auto png = (home.path() / "hud").string();
    const auto lines = runDictationScript(home, R"({"signIn": "me@example.com"}
{"focus": "com.apple.TextEdit"}
{"flags": 61, "set": ["option"]}
{"flags": 61, "set": []}
{"sleep": 0.2}
{"wait": 1.2}
{"png": ")" + png + R"(-recording"}
{"key": 53, "chars": "\u001b"}
{"key": 53, "chars": "\u001b", "repeat": true}
{"keyUp": 53}
{"wait": 0.5}
{"png": ")" + png + R"(-cancelled"}
{"key": 53, "chars": "\u001b"}
{"keyUp": 53}
{"trusted": false}
{"flags": 61, "set": ["option"], "at": 5}
{"flags": 61, "set": []}
{"sleep": 0.2}
{"wait": 1}
{"key": 53, "chars": "\u001b"}
{"wait": 0.5}
{"png": ")" + png + R"(-untrusted"}
)");
    const auto shots = linesWith(lines, "png");
    ASSERT_EQ(shots.size(), 1u) << "the capsule while recording, nothing once cancelled";
    EXPECT_EQ(shots[0]["texts"], json::array({"0:01"}));
    // 120 × 42: the 100 × 38 capsule, its 16 points of bloom room, 2 points of margin.
    EXPECT_EQ(shots[0]["frame"][2], 120);
    EXPECT_EQ(shots[0]["frame"][3], 42);

    std::vector<json> escapes;
    for (const auto& e : linesWith(lines, "event"))
        if (e["key"] == 53) escapes.push_back(e);
    ASSERT_EQ(escapes.size(), 6u);
    EXPECT_EQ(escapes[0], (json{{"event", "key"}, {"key", 53}, {"swallowed", true}}));
    EXPECT_EQ(escapes[1], (json{{"event", "key"}, {"key", 53}, {"swallowed", true}}));
    EXPECT_EQ(escapes[2], (json{{"event", "keyUp"}, {"key", 53}, {"swallowed", true}}));
    // Once the session is over the tap is gone: Escape reaches the application.
    EXPECT_FALSE(escapes[3].contains("swallowed"));
    EXPECT_EQ(escapes[4], (json{{"event", "keyUp"}, {"key", 53}, {"swallowed", false}}));
    // Untrusted: the input method itself takes the Escape of its own dictation.
    EXPECT_EQ(escapes[5], (json{{"event", "key"}, {"key", 53}, {"handled", true}}));
    EXPECT_EQ(lines.back(), (json{{"text", ""}}));
}

// The voice key chosen on the settings window's drawn keyboard is the key the input
// method then listens to: translate moves off right Command first (its default),
// then voice takes it; a tap of right Command starts a dictation, right Option no
// longer does.
TEST(SivoScript, AVoiceKeyChosenOnTheStageStartsADictation) {
    testing::ScratchHome home;
    {
        ManualMainLoop loop;
        ScopedMainLoop scope(loop);
        const SettingsActions actions;
        InputSection section(InputSection::Values{}, actions, nullptr);
        section.setOnScreen(true);
        section.stage()->tap(KeyboardKeyID::shiftR(), KeyFeature::translateSelect);
        section.stage()->tap(KeyboardKeyID::commandR(), KeyFeature::voiceInput);
        ASSERT_EQ(section.stage()->toast, std::nullopt);
        ASSERT_EQ(section.stage()->voiceSlot, ModifierKeySlot::rightCommand);
    }
    const auto png = (home.path() / "hud").string();
    const auto lines = runDictationScript(home, R"({"signIn": "me@example.com"}
{"focus": "com.apple.TextEdit"}
{"flags": 61, "set": ["option"]}
{"flags": 61, "set": []}
{"sleep": 0.2}
{"wait": 1.2}
{"png": ")" + png + R"(-option"}
{"flags": 54, "set": ["command"], "at": 3}
{"flags": 54, "set": []}
{"sleep": 0.2}
{"wait": 1.2}
{"png": ")" + png + R"(-command"}
{"key": 53, "chars": "\u001b"}
)");
    const auto shots = linesWith(lines, "png");
    ASSERT_EQ(shots.size(), 1u) << "right Option shows nothing; right Command shows the capsule";
    EXPECT_EQ(shots[0]["texts"], json::array({"0:01"}));
}

// Seven per page turned on the stage's knob reaches the engine: the candidate
// window shows seven candidates.
TEST(SivoScript, SevenPerPageTurnedOnTheKnobShowsSevenCandidates) {
    testing::ScratchHome home;
    {
        ManualMainLoop loop;
        ScopedMainLoop scope(loop);
        const SettingsActions actions = SettingsActions::live();
        int pageSize = 6;
        InputSection::Values values;
        values.kbPageSize = Binding<int>::to(pageSize);
        InputSection section(values, actions, nullptr);
        section.setOnScreen(true);
        section.stage()->selectFeature(0, KeyFeature::candidates);
        // 45° right of straight up on the knob: the fifth of 3…9.
        const double c = 16 * 1.33 / 2;
        StageKnobView::dragChanged(*section.stage(), {c + 7, c - 7}, {7, -7});
        ASSERT_EQ(pageSize, 7);
        ASSERT_EQ(section.stage()->toast, std::nullopt);
    }
    const auto png = (home.path() / "seven").string();
    const auto lines = runScript(home, R"({"focus": "com.apple.TextEdit"}
{"type": "shi"}
{"png": ")" + png + R"("}
)");
    const auto shots = linesWith(lines, "png");
    ASSERT_EQ(shots.size(), 1u);
    // Each candidate comes after its label.
    std::vector<std::string> labels;
    for (const auto& text : shots[0]["texts"])
        if (text.get<std::string>().find_first_not_of("0123456789") == std::string::npos) labels.push_back(text);
    EXPECT_EQ(labels, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7"})) << shots[0]["texts"].dump();
}

}  // namespace
}  // namespace sivo
