#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/base/Result.h"

namespace sivo::testing {

// The build folder's "previews/", where the scene tests leave their PNGs.
inline std::filesystem::path previews() {
    const char* dir = std::getenv("SIVO_TEST_BINARY_DIR");
    auto path = std::filesystem::path(dir ? dir : SIVO_BINARY_DIR) / "previews";
    std::filesystem::create_directories(path);
    return path;
}

// Renders every named scene into previews() with its layout dump beside it; the
// scenes by name (a scene that fails is reported and left out).
inline std::map<std::string, nlohmann::json> renderScenes(
    const std::vector<std::string>& names,
    const std::function<Result<nlohmann::json>(const std::string&, const std::filesystem::path&)>& render) {
    std::map<std::string, nlohmann::json> scenes;
    for (const auto& name : names) {
        const auto png = previews() / (name + ".png");
        std::filesystem::remove(png);
        auto scene = render(name, png);
        if (!scene) {
            ADD_FAILURE() << name << ": " << scene.error().message;
            continue;
        }
        EXPECT_TRUE(std::filesystem::exists(png)) << name;
        std::ofstream(previews() / (name + ".json")) << scene.value()["layout"].dump(1);
        scenes[name] = scene.value();
    }
    return scenes;
}

// Every view of a kind in a scene's layout dump, depth first.
inline void collectKind(const nlohmann::json& view, const std::string& kind, std::vector<nlohmann::json>& out) {
    if (view.value("kind", "") == kind) out.push_back(view);
    if (view.contains("children"))
        for (const auto& c : view["children"]) collectKind(c, kind, out);
}

inline std::vector<nlohmann::json> ofKind(const nlohmann::json& scene, const std::string& kind) {
    std::vector<nlohmann::json> out;
    collectKind(scene["layout"]["root"], kind, out);
    return out;
}

// Whether the scene draws exactly this text.
inline bool drawsText(const nlohmann::json& scene, const std::string& text) {
    for (const auto& item : scene["displayList"])
        if (item.value("text", "") == text) return true;
    return false;
}

}  // namespace sivo::testing
