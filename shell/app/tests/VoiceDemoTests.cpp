#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/base/AtomicFile.h"
#include "support/DemoScript.h"
#include "testing/gateway/TestGateway.h"
#include "testing/ime/ImeHarness.h"

namespace sivo {
namespace {

using nlohmann::json;

// The demo of the voice key as a reader runs it: the script tool on the committed
// script, the committed WAV file as the microphone, the test gateway telling what
// audio it received.
TEST(VoiceDemo, TheDemoClipIsDictatedThroughTheGateway) {
    testing::ScratchHome home;
    testing::TestGateway gateway;
    ASSERT_TRUE(gateway.running());
    gateway.useAsGateway();
    gateway.post("/test/asr/script", {{"describe_audio", true}});
    const std::vector<json> lines = testing::runDemoScript(
        "voice.sivo", home.path(), "SIVO_AUDIO_SOURCE=wav:" + std::string(SIVO_SOURCE_DIR) + "/tools/demo/hello.wav");
    ASSERT_FALSE(::testing::Test::HasFailure());

    // 1.28 s of 8 kHz audio, captured and converted to 16 kHz: about 40,960 bytes.
    ASSERT_FALSE(lines.empty());
    const std::string text = lines.back().value("text", "");
    EXPECT_TRUE(text.starts_with("收到音频：16000 Hz，1 声道，1.2")) << text;
    std::vector<std::string> drafts;
    for (const auto& line : lines)
        if (line.value("call", "") == "setMarkedText") drafts.push_back(line.value("text", ""));
    ASSERT_GE(drafts.size(), 4u);
    EXPECT_EQ(drafts[0], "收到音频：");
    EXPECT_EQ(drafts.back(), text);  // the raw transcript while the model polishes
    const auto history = AtomicFile::read(home.path() / "Library/Sivo/voice-history.txt");
    ASSERT_TRUE(history);
    EXPECT_NE(history->find("\t" + text + "\n"), std::string::npos);
}

}  // namespace
}  // namespace sivo
