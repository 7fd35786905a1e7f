#pragma once

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/graphics/CairoCanvas.h"
#include "platform/graphics/RecordingCanvas.h"

namespace sivo::testing_strips {

// The stage's values: scale 1.33, the tab dot 0.78 × scale, the strip 14 × scale high.
constexpr double kScale = 1.33;
constexpr double kTabDot = 0.78 * kScale;
constexpr double kHeight = 14 * kScale;
inline Color ledGreen() { return Color::srgb(0.52, 1, 0.8); }

inline std::filesystem::path previews() {
    const auto dir = std::filesystem::path(SIVO_BINARY_DIR) / "previews";
    std::filesystem::create_directories(dir);
    return dir;
}

// Pictures for people: frames stacked top to bottom on the display screen's grey, at 2×.
template <class DrawFrame>
void writeStripPng(const std::string& name, Size strip, int frames, DrawFrame draw) {
    CairoCanvas canvas({strip.width, strip.height * frames}, 2, Appearance::dark);
    canvas.fill(Path::rect(Rect(0, 0, strip.width, strip.height * frames)), Color::white(0.09));
    for (int i = 0; i < frames; ++i) {
        canvas.save();
        canvas.translate(0, strip.height * i);
        canvas.clip(Path::rect(Rect(0, 0, strip.width, strip.height)));
        draw(canvas, i);
        canvas.restore();
    }
    EXPECT_TRUE(canvas.writePng(previews() / (name + ".png")));
}

inline void writeJson(const std::string& name, const nlohmann::json& j) {
    std::ofstream(previews() / (name + ".json")) << j.dump(1) << "\n";
}

}  // namespace sivo::testing_strips
