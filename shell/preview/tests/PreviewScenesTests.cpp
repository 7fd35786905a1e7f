#include <cairo.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/preview/PreviewScenes.h"

namespace sivo {
namespace {

// Renders every scene into the build folder ("previews/"), where a person can open
// the PNG files, and checks what they show.
class PreviewScenesTest : public ::testing::Test {
protected:
    static std::filesystem::path folder() {
        const char* dir = std::getenv("SIVO_TEST_BINARY_DIR");
        auto path = std::filesystem::path(dir ? dir : SIVO_BINARY_DIR) / "previews";
        std::filesystem::create_directories(path);
        return path;
    }
    // The colour at a point of a PNG, in 0…255 per channel (premultiplied ARGB).
    static uint32_t pixel(const std::filesystem::path& png, int x, int y) {
        cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
        uint32_t v = 0;
        if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
            const auto* data = cairo_image_surface_get_data(s);
            v = *reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(s) + x * 4);
        }
        cairo_surface_destroy(s);
        return v;
    }
};

TEST_F(PreviewScenesTest, ChipAndLogoInLightAndDarkAndAPanelAtACaret) {
    for (const auto& name : PreviewScenes::names()) {
        const auto png = folder() / (name + ".png");
        std::filesystem::remove(png);
        auto result = PreviewScenes::render(name, png);
        ASSERT_TRUE(result.ok()) << name;
        EXPECT_TRUE(std::filesystem::exists(png)) << name;
        EXPECT_EQ(result.value()["scene"], name);
        EXPECT_FALSE(result.value()["displayList"].empty()) << name;
    }
    // The chip: visible, bloomed, its text drawn.
    auto chip = PreviewScenes::render("status-chip-dark", folder() / "status-chip-dark.png");
    ASSERT_TRUE(chip.ok());
    const auto& panel = chip.value()["panels"][0];
    EXPECT_EQ(panel["visible"], true);
    EXPECT_EQ(panel["alpha"], 1.0);
    bool hasText = false;
    for (const auto& item : chip.value()["displayList"])
        if (item["op"] == "text") hasText = item["text"] == "中文 · 拼音" && item["color"][0] == 1.0;
    EXPECT_TRUE(hasText);

    // The logo: the tallest bar is brand blue in both appearances, the outline
    // follows the appearance.
    for (const char* name : {"logo-light", "logo-dark"}) {
        const auto png = folder() / (std::string(name) + ".png");
        const uint32_t bar = pixel(png, 171, 182);  // the middle of the tallest bar
        EXPECT_EQ((bar >> 16) & 0xff, 18u) << name;
        EXPECT_EQ(bar & 0xff, 254u) << name;
    }
    const uint32_t lightOutline = pixel(folder() / "logo-light.png", 48, 200);
    const uint32_t darkOutline = pixel(folder() / "logo-dark.png", 48, 200);
    EXPECT_LT((lightOutline >> 8) & 0xff, 80u);
    EXPECT_GT((darkOutline >> 8) & 0xff, 180u);

    EXPECT_FALSE(PreviewScenes::render("no-such-scene", folder() / "x.png").ok());
}

TEST_F(PreviewScenesTest, PanelAtALowCaretFlipsAboveIt) {
    auto scene = PreviewScenes::render("floating-panel-caret", folder() / "floating-panel-caret.png");
    ASSERT_TRUE(scene.ok());
    const auto& frame = scene.value()["panels"][0]["frame"];
    const auto& caret = scene.value()["caret"];
    EXPECT_EQ(frame["y"].get<double>(), caret["y"].get<double>() + caret["height"].get<double>() + 6);
    EXPECT_EQ(frame["x"], caret["x"]);
}

// Every value of `key` anywhere in a JSON tree, in document order.
void collect(const nlohmann::json& j, const std::string& key, std::vector<nlohmann::json>& out) {
    if (j.is_object()) {
        if (auto found = j.find(key); found != j.end()) out.push_back(*found);
        for (const auto& [k, v] : j.items()) collect(v, key, out);
    } else if (j.is_array()) {
        for (const auto& v : j) collect(v, key, out);
    }
}

TEST_F(PreviewScenesTest, TheVoiceCapsuleNamesItsSymbolAndDrawsItsAurora) {
    struct Case {
        const char* scene;
        const char* symbol;
        std::size_t layers;  // glow, band, and in the flare the ring (its boost is over by 0.7 s)
        bool ring;
    };
    for (const Case& c :
         {Case{"voice-hud-recording", "mic.fill", 2, false}, Case{"voice-hud-polishing", "sparkles", 3, true},
          Case{"voice-hud-failure", "exclamationmark.triangle.fill", 2, false}}) {
        SCOPED_TRACE(c.scene);
        auto result = PreviewScenes::render(c.scene, folder() / (std::string(c.scene) + ".png"));
        ASSERT_TRUE(result.ok());
        std::vector<nlohmann::json> symbols;
        collect(result.value()["panels"], "symbol", symbols);
        ASSERT_EQ(symbols.size(), 1u);
        EXPECT_EQ(symbols[0], c.symbol);
        std::size_t screened = 0;
        bool conic = false;
        for (const auto& item : result.value()["displayList"]) {
            screened += item["op"] == "layer" && item.value("blend", "") == "screen";
            conic = conic || (item.contains("gradient") && item["gradient"]["kind"] == "conic");
        }
        EXPECT_EQ(screened, c.layers);
        EXPECT_EQ(conic, c.ring);
    }
}

}  // namespace
}  // namespace sivo
