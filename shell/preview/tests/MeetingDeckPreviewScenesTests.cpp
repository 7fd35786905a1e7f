#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "shell/preview/MeetingDeckPreviewScenes.h"

namespace sivo {
namespace {

std::filesystem::path deckPreviews() {
    const char* dir = std::getenv("SIVO_TEST_BINARY_DIR");
    auto path = std::filesystem::path(dir ? dir : SIVO_BINARY_DIR) / "previews";
    std::filesystem::create_directories(path);
    return path;
}

void collectKind(const nlohmann::json& view, const std::string& kind, std::vector<nlohmann::json>& out) {
    if (view.value("kind", "") == kind) out.push_back(view);
    if (view.contains("children"))
        for (const auto& c : view["children"]) collectKind(c, kind, out);
}

std::vector<nlohmann::json> ofKind(const nlohmann::json& scene, const std::string& kind) {
    std::vector<nlohmann::json> out;
    collectKind(scene["layout"]["root"], kind, out);
    return out;
}

bool drawsText(const nlohmann::json& scene, const std::string& text) {
    for (const auto& item : scene["displayList"])
        if (item.value("text", "") == text) return true;
    return false;
}

// Renders every deck scene into the build folder's "previews/" with its layout dump
// beside it, and checks what each shows.
TEST(MeetingDeckPreviewScenes, EverySceneRendersWhatItIsAbout) {
    std::map<std::string, nlohmann::json> scenes;
    for (const auto& name : MeetingDeckPreviewScenes::names()) {
        const auto png = deckPreviews() / (name + ".png");
        std::filesystem::remove(png);
        auto scene = MeetingDeckPreviewScenes::render(name, png);
        ASSERT_TRUE(scene) << name << ": " << scene.error().message;
        EXPECT_TRUE(std::filesystem::exists(png));
        std::ofstream(deckPreviews() / (name + ".json")) << scene.value()["layout"].dump(1);
        scenes[name] = scene.value();
    }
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

    EXPECT_TRUE(drawsText(scenes["meeting-deck-empty"], "还没有会议记录"));
    EXPECT_FALSE(drawsText(scenes["meeting-deck-empty"], "全部"));
    EXPECT_TRUE(drawsText(scenes["meeting-deck-no-results"], "没有符合条件的会议"));
    EXPECT_TRUE(drawsText(scenes["meeting-deck-no-results"], "清除搜索与筛选"));
    const auto& many = scenes["meeting-deck-13-pages"];
    EXPECT_EQ(many["pageCount"], 13);
    EXPECT_TRUE(drawsText(many, "1\n/\n13"));
}

}  // namespace
}  // namespace sivo
