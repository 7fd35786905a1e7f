#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "shell/preview/KeyboardBoardPreviewScenes.h"
#include "support/SceneFiles.h"

namespace sivo {
namespace {

using testing::ofKind;
using testing::previews;

// Fills of the meeting green, in the display list.
std::vector<double> greenTints(const nlohmann::json& scene) {
    std::vector<double> out;
    for (const auto& item : scene["displayList"])
        if (item.value("op", "") == "fill" && item.value("blend", "") == "screen" && item.contains("color") &&
            item["color"][0] == 0.106 && item["color"][1] == 0.722)
            out.push_back(item["color"][3].get<double>());
    return out;
}

// Renders every board scene into the build folder's "previews/" with its layout
// dump beside it, and checks what each shows.
TEST(KeyboardBoardPreviewScenes, EverySceneRendersWhatItIsAbout) {
    std::map<std::string, nlohmann::json> scenes;
    for (const auto& name : KeyboardBoardPreviewScenes::names()) {
        const auto png = previews() / (name + ".png");
        std::filesystem::remove(png);
        auto scene = KeyboardBoardPreviewScenes::render(name, png);
        ASSERT_TRUE(scene) << name << ": " << scene.error().message;
        EXPECT_TRUE(std::filesystem::exists(png));
        std::ofstream(previews() / (name + ".json")) << scene.value()["layout"].dump(1);
        scenes[name] = scene.value();
    }
    EXPECT_FALSE(KeyboardBoardPreviewScenes::render("keyboard-board-none", previews() / "none.png"));

    // Voice: the modifiers and the backtick key take clicks (Tab, Caps, both Shifts,
    // both Controls, right Option, right Command, backtick), no letter does.
    const auto& light = scenes["keyboard-board-light"];
    EXPECT_EQ(ofKind(light, "tap").size(), 9u);
    EXPECT_TRUE(greenTints(light).empty());
    EXPECT_EQ(scenes["keyboard-board-dark"]["appearance"], "dark");

    // The meeting draft: every character key (and only those) tinted green, at 0.44
    // away from the pointer, 0.66 on A under it and between the two near it; all 48
    // characters take clicks, and so do left Option and the keys that always do.
    const auto& draft = scenes["keyboard-board-meeting-draft"];
    EXPECT_EQ(ofKind(draft, "tap").size(), 48u + 9u);
    const auto tints = greenTints(draft);
    EXPECT_EQ(tints.size(), 48u);
    EXPECT_EQ(std::count(tints.begin(), tints.end(), 0.66), 1);
    EXPECT_GT(std::count(tints.begin(), tints.end(), 0.44), 30);
    for (double t : tints) {
        EXPECT_GE(t, 0.44);
        EXPECT_LE(t, 0.66);
    }
}

}  // namespace
}  // namespace sivo
