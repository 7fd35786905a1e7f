#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/DemoScript.h"
#include "testing/gateway/TestGateway.h"
#include "testing/ime/ImeHarness.h"

namespace sivo {
namespace {

using nlohmann::json;

// The demo of selection translation as a reader runs it: the script tool on the
// committed script against the test gateway's scripted chat replies.
TEST(TranslateDemo, SelectionsAreTranslatedInPlaceAndTheDraftOnReturn) {
    testing::ScratchHome home;
    testing::TestGateway gateway;
    ASSERT_TRUE(gateway.running());
    gateway.useAsGateway();
    const std::vector<json> lines = testing::runDemoScript("translate.sivo", home.path());
    ASSERT_FALSE(::testing::Test::HasFailure());

    std::vector<json> inserts, apps, boards;
    for (const auto& line : lines) {
        if (line.value("call", "") == "insertText") inserts.push_back(line);
        if (line.contains("app")) apps.push_back(line);
        if (line.contains("pasteboard")) boards.push_back(line);
    }
    constexpr auto kNotFound = imk::NSNotFound;
    ASSERT_EQ(inserts.size(), 3u);
    // Over the range the editor reported.
    EXPECT_EQ(inserts[0], (json{{"call", "insertText"}, {"text", "Hello, world"}, {"replacement", {0, 5}}}));
    // Into the browser field, which drops it; the paste does the work.
    EXPECT_EQ(inserts[1],
              (json{{"call", "insertText"}, {"text", "你好，世界"}, {"replacement", {kNotFound, kNotFound}}}));
    EXPECT_EQ(apps, std::vector<json>{(json{{"app", "com.google.Chrome"}, {"paste", "你好，世界"}})});
    ASSERT_EQ(boards.size(), 1u);
    EXPECT_EQ(boards[0]["pasteboard"]["string"], "剪贴板里原来的字");
    // Translate-while-typing: the draft's translation on Return.
    EXPECT_EQ(inserts[2]["text"], "Good morning");
    EXPECT_EQ(lines.back(), (json{{"text", "Good morning"}}));

    std::vector<std::string> sent;
    for (const auto& request : gateway.requests())
        if (request.value("path", "").find("chat/completions") != std::string::npos) sent.push_back(request.dump());
    EXPECT_EQ(sent.size(), 3u);
}

}  // namespace
}  // namespace sivo
