#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "shell/preview/MeetingDeckPreviewScenes.h"
#include "support/SceneFiles.h"

namespace sivo {
namespace {

using testing::drawsText;
using testing::ofKind;

// Renders every deck scene into the build folder's "previews/" with its layout dump
// beside it, and checks what each shows.
TEST(MeetingDeckPreviewScenes, EverySceneRendersWhatItIsAbout) {
    auto scenes = testing::renderScenes(MeetingDeckPreviewScenes::names(), MeetingDeckPreviewScenes::render);
    ASSERT_EQ(scenes.size(), MeetingDeckPreviewScenes::names().size());
    const auto& light = scenes["meeting-deck-light"];
    const auto& dark = scenes["meeting-deck-dark"];
    EXPECT_EQ(light["focusIndex"], 2);
    EXPECT_EQ(light["pageCount"], 2);
    // Twelve cards along the queue in z-order, under the toolbar and the page dots;
    // the focused card's glass by appearance, the overview faded by its mask.
    EXPECT_EQ(ofKind(light, "zIndex").size(), 12u + 2u);
    auto variants = [](const nlohmann::json& scene) {
        std::vector<int> out;
        for (const auto& g : ofKind(scene, "glass")) out.push_back(g.value("variant", 0));
        return out;
    };
    const auto lightGlass = variants(light), darkGlass = variants(dark);
    EXPECT_EQ(std::count(lightGlass.begin(), lightGlass.end(), 11), 1);
    EXPECT_EQ(std::count(darkGlass.begin(), darkGlass.end(), 7), 1);
    EXPECT_EQ(ofKind(light, "gradientMask").size(), 1u);
    for (const char* chip : {"全部", "有待办", "处理中", "失败", "搜索会议"})
        EXPECT_TRUE(drawsText(light, chip)) << chip;
    // The focused meeting's conclusions and action items show their Markdown set, not
    // its source.
    auto drawn = [](const nlohmann::json& scene) {
        std::string all;
        for (const auto& item : scene["displayList"]) all += item.value("text", "") + "\n";
        return all;
    };
    for (const char* name : {"meeting-deck-light", "meeting-deck-13-pages"}) {
        const std::string overview = drawn(scenes[name]);
        for (const char* source : {"*下周二*", "[发布页]", "](https://", "[ ]", "[x]"})
            EXPECT_EQ(overview.find(source), std::string::npos) << name << ": " << source;
    }
    const std::string minutes = drawn(scenes["meeting-deck-13-pages"]);
    for (const char* set : {"\n下周二\n", "\n发布页\n", "☐", "☑"}) EXPECT_NE(minutes.find(set), std::string::npos) << set;

    EXPECT_TRUE(drawsText(scenes["meeting-deck-empty"], "还没有会议记录"));
    EXPECT_FALSE(drawsText(scenes["meeting-deck-empty"], "全部"));
    EXPECT_TRUE(drawsText(scenes["meeting-deck-no-results"], "没有符合条件的会议"));
    EXPECT_TRUE(drawsText(scenes["meeting-deck-no-results"], "清除搜索与筛选"));
    const auto& many = scenes["meeting-deck-13-pages"];
    EXPECT_EQ(many["pageCount"], 13);
    // The page in figures, three lines one above the other at the deck's trailing
    // edge like the dots, clear of the overview and the cards' middle.
    std::vector<nlohmann::json> lines;
    for (const char* line : {"1", "/", "13"})
        for (const auto& item : many["displayList"])
            if (item.value("text", "") == line) lines.push_back(item["bounds"]);
    ASSERT_EQ(lines.size(), 3u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const double x = lines[i]["x"], w = lines[i]["width"];
        EXPECT_GT(x + w, 0.9 * many["layout"]["size"]["width"].get<double>()) << i;
        if (i > 0) {
            EXPECT_GT(lines[i]["y"].get<double>(), lines[i - 1]["y"].get<double>()) << i;
        }
    }
}

}  // namespace
}  // namespace sivo
