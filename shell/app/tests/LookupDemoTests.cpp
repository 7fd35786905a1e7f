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

// The lookup card's demo as a reader runs it: the script tool on the committed
// script against the test gateway, its pictures written into a scratch folder.
TEST(LookupDemo, CardsOpenOverTextTheInputMethodCannotReplaceAndNowhereElse) {
    testing::ScratchHome home;
    testing::TestGateway gateway;
    ASSERT_TRUE(gateway.running());
    gateway.useAsGateway();
    const std::vector<json> lines = testing::runDemoScript("lookup.sivo", home.path());
    ASSERT_FALSE(::testing::Test::HasFailure());

    std::map<std::string, json> pictures;  // by file name
    std::vector<json> inserts;
    for (const auto& line : lines) {
        if (line.contains("png")) pictures[line["png"]] = line;
        if (line.value("call", "") == "insertText") inserts.push_back(line);
    }
    const std::vector<std::string> names{"card-loading-1.png", "card-definition-1.png", "card-wide-loading-1.png",
                                         "card-wide-1.png", "card-failure-1.png"};
    ASSERT_EQ(pictures.size(), names.size()) << "no card for the claimed gesture, none after Escape";
    for (const auto& name : names) {
        ASSERT_TRUE(pictures.count(name)) << name;
        EXPECT_TRUE(fs::is_regular_file(home.path() / name)) << name;
    }
    const auto width = [&](const std::string& name) { return pictures[name]["frame"][2].get<double>(); };
    const auto texts = [&](const std::string& name) { return pictures[name]["texts"]; };

    // Another application: loading, then the definition.
    EXPECT_EQ(texts("card-loading-1.png"), (json{"serendipity", "翻译中…"}));
    EXPECT_LT(width("card-loading-1.png"), 200) << "a short word and loading: as wide as its content";
    EXPECT_EQ(texts("card-definition-1.png")[1], "serendipity /ˌserənˈdɪpəti/ n. 机缘巧合；意外发现珍奇事物的本领");

    // The editable selection is translated in place, and only there.
    ASSERT_EQ(inserts.size(), 1u);
    EXPECT_EQ(inserts[0], (json{{"call", "insertText"}, {"text", "Hello, world"}, {"replacement", {0, 5}}}));

    // Read-only text in the input method's client: wide from the start, every line.
    EXPECT_EQ(texts("card-wide-loading-1.png")[1], "翻译中…");
    EXPECT_EQ(width("card-wide-loading-1.png"), width("card-wide-1.png"));
    EXPECT_GT(width("card-wide-1.png"), 360);
    EXPECT_GT(pictures["card-wide-1.png"]["frame"][3].get<double>(),
              pictures["card-wide-loading-1.png"]["frame"][3].get<double>() + 30);
    const std::string failure = texts("card-failure-1.png")[1];
    EXPECT_EQ(failure.rfind("ChatCompletions: HTTP 500", 0), 0u) << failure;

    int chats = 0;
    for (const auto& request : gateway.requests())
        chats += request.value("path", "").find("chat/completions") != std::string::npos;
    EXPECT_EQ(chats, 4);
}

}  // namespace
}  // namespace sivo
