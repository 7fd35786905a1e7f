#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/preview/StagePreviewScenes.h"

namespace sivo {
namespace {

std::filesystem::path stagePreviews() {
    const char* dir = std::getenv("SIVO_TEST_BINARY_DIR");
    auto path = std::filesystem::path(dir ? dir : SIVO_BINARY_DIR) / "previews";
    std::filesystem::create_directories(path);
    return path;
}

bool drawsText(const nlohmann::json& scene, const std::string& text) {
    for (const auto& item : scene["displayList"])
        if (item.value("text", "") == text) return true;
    return false;
}

// Renders every stage scene into the build folder's "previews/" with its layout dump
// beside it, and checks where the keyboard stands and what each page shows.
TEST(StagePreviewScenes, EverySceneRendersWhatItIsAbout) {
    std::map<std::string, nlohmann::json> scenes;
    for (const auto& name : StagePreviewScenes::names()) {
        const auto png = stagePreviews() / (name + ".png");
        std::filesystem::remove(png);
        auto scene = StagePreviewScenes::render(name, png);
        ASSERT_TRUE(scene) << name << ": " << scene.error().message;
        EXPECT_TRUE(std::filesystem::exists(png));
        std::ofstream(stagePreviews() / (name + ".json")) << scene.value()["layout"].dump(1);
        scenes[name] = scene.value();
    }
    EXPECT_EQ(scenes["stage-typing-light"]["keyboardLeft"], 532);
    EXPECT_EQ(scenes["stage-typing-light"]["boardTop"], 213.675);
    EXPECT_EQ(scenes["stage-voice"]["keyboardLeft"], 454.65);
    EXPECT_EQ(scenes["stage-voice"]["boardTop"], 167.675);
    EXPECT_EQ(scenes["stage-wipe-half"]["wipe"], 0.5);
    EXPECT_TRUE(drawsText(scenes["stage-typing-light"], "TYPING"));
    EXPECT_TRUE(drawsText(scenes["stage-typing-dark"], "TYPING"));
    EXPECT_TRUE(drawsText(scenes["stage-voice"], "VOICE"));
    EXPECT_TRUE(drawsText(scenes["stage-translate"], "TRANSLATE"));
    EXPECT_TRUE(drawsText(scenes["stage-wipe-half"], "TYPING"));
    EXPECT_TRUE(drawsText(scenes["stage-wipe-half"], "VOICE"));
    EXPECT_TRUE(drawsText(scenes["stage-meeting-draft"], "VOICE"));
    const std::map<std::string, std::vector<std::string>> captions{
        {"stage-candidates", {"每页 ", "7", "点击旋钮或在光条处滑动", "调整候选词数量"}},
        {"stage-fuzzy", {"点亮即两音互通，敲哪个都出", "z=zh", "in=ing"}},
        {"stage-voice-apps", {"以下应用中停用，按键交给应用自带的语音输入", "org.example.Notes", "添加应用"}},
        {"stage-languages", {"主语言", "第二语言", "简体中文", "English"}},
        {"stage-knob-dark", {"点击旋钮切换按键效果", "将", "保留拼音"}},
    };
    for (const auto& [name, texts] : captions)
        for (const auto& text : texts) EXPECT_TRUE(drawsText(scenes[name], text)) << name << ": " << text;
    EXPECT_EQ(scenes["stage-knob-dark"]["appearance"], "dark");
}

}  // namespace
}  // namespace sivo
