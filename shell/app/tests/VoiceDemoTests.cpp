#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/base/AtomicFile.h"
#include "testing/gateway/TestGateway.h"
#include "testing/ime/ImeHarness.h"

namespace sivo {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The demo of the voice key as a reader runs it: the script tool on the committed
// script, the committed WAV file as the microphone, the test gateway telling what
// audio it received.
TEST(VoiceDemo, TheDemoClipIsDictatedThroughTheGateway) {
    testing::ScratchHome home;
    testing::TestGateway gateway;
    ASSERT_TRUE(gateway.running());
    gateway.useAsGateway();
    gateway.post("/test/asr/script", {{"describe_audio", true}});
    const fs::path source(SIVO_SOURCE_DIR);
    const char* binary = std::getenv("SIVO_TEST_BINARY_DIR");
    const fs::path tool = fs::path(binary ? binary : SIVO_BINARY_DIR) / "tools" / "sivo-script";
    const std::string command = "SIVO_AUDIO_SOURCE=wav:" + (source / "tools/demo/hello.wav").string() + " " +
                                tool.string() + " " + (source / "tools/demo/voice.sivo").string() + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::vector<json> lines;
    char buffer[65536];
    while (fgets(buffer, sizeof buffer, pipe)) lines.push_back(json::parse(buffer));
    const int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;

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
