#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/DemoScript.h"
#include "testing/gateway/TestGateway.h"
#include "testing/ime/ImeHarness.h"

namespace sivo {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The demo of correction learning as a reader runs it: the script tool on the
// committed script, the committed WAV file as the microphone, the test gateway's
// scripted recognition and replies, the real engine on the seed schema.
TEST(LearnDemo, ARetypedWordIsLearnedOfferedFirstAndUndone) {
    testing::ScratchHome home;
    testing::TestGateway gateway;
    ASSERT_TRUE(gateway.running());
    gateway.useAsGateway();
    // The toast's pictures go into the scratch home.
    const std::vector<json> lines = testing::runDemoScript(
        "learn.sivo", home.path(), "SIVO_AUDIO_SOURCE=wav:" + std::string(SIVO_SOURCE_DIR) + "/tools/demo/hello.wav");
    ASSERT_FALSE(::testing::Test::HasFailure());

    std::vector<json> lexicons;
    std::map<std::string, json> pictures;  // by file name
    for (const auto& line : lines) {
        if (line.contains("lexicon")) lexicons.push_back(line);
        if (line.contains("png")) pictures[line["png"].get<std::string>()] = line;
    }
    EXPECT_EQ(lines.back(), (json{{"text", "章伟明天来开会"}}));

    // Learned with the romanised reading (章 alone was typed) and the misheard form.
    ASSERT_EQ(lexicons.size(), 2u);
    EXPECT_EQ(lexicons[0]["lexicon"],
              (json::array({{{"term", "章伟"}, {"reading", "zhangwei"}, {"note", "语音常误识别为『张伟』"}}})));
    EXPECT_EQ(lexicons[1]["lexicon"], json::array());

    // The toast at the bottom centre, its undo button there until pressed.
    for (const char* name : {"learn-old-1.png", "learn-sweep-1.png", "learn-new-1.png", "learn-undone-1.png"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(pictures.contains(name));
        EXPECT_EQ(pictures[name]["frame"][1], 157.5);
        EXPECT_TRUE(fs::exists(home.path() / name));
    }
    EXPECT_EQ(pictures["learn-new-1.png"]["taps"].size(), 1u);
    EXPECT_TRUE(pictures["learn-undone-1.png"]["taps"].empty());

    // Typing zhangwei: the learned word first while it is in the lexicon, not after.
    EXPECT_EQ(pictures["learn-typing-1.png"]["texts"][1], "章伟");
    EXPECT_NE(pictures["learn-typing-after-1.png"]["texts"][1], "章伟");

    // One reflection, on the user's fix.
    std::vector<std::string> reflections;
    for (const auto& request : gateway.requests()) {
        const std::string body = request.value("body", "");
        if (body.find("【用户改后】") != std::string::npos) reflections.push_back(body);
    }
    ASSERT_EQ(reflections.size(), 1u);
    EXPECT_NE(reflections[0].find("【定稿上屏】张伟明天来开会\\n【用户改后】章伟明天来开会"), std::string::npos);
}

}  // namespace
}  // namespace sivo
